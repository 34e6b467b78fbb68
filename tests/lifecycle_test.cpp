// The program from start to exit, run in a pseudo-terminal: the refusal of a small
// terminal, the session's bytes, the messages and exit statuses, and the terminal as it
// was found on every way out.
#include "core/synchronized_output.hpp"
#include "engine/renderer.hpp"
#include "platform/terminal.hpp"
#include "support/frame_brackets.hpp"
#include "support/pty_harness.hpp"
#include "support/quiet_demo.hpp"
#include "support/session_bytes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace termdemo {
namespace {

using test::ExitStatus;
using test::PtyOptions;
using test::PtyProcess;
using test::same_mode;
using test::without_audio_warning;

using test::EMERGENCY_RESTORE_BYTES;
using test::ENTER_BYTES;
using test::RESTORE_BYTES;
using test::start_demo;
using namespace std::chrono_literals;

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

TEST(Lifecycle, ATerminalBelow84x20IsRefusedUntouched) {
    const std::vector<std::pair<PtyOptions, std::string>> cases = {
        {{.cols = 83, .rows = 40},
         "Terminal too small: need at least 84x20 cells, got 83x40. Resize and try again.\n"},
        {{.cols = 100, .rows = 19},
         "Terminal too small: need at least 84x20 cells, got 100x19. Resize and try again.\n"},
    };
    for (const auto& [options, message] : cases) {
        PtyProcess demo = start_demo(options);
        EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
        EXPECT_EQ(demo.error_output(), message);
        EXPECT_EQ(demo.output(), "");
        EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
    }
}

TEST(Lifecycle, At84x20TheSessionIsEnteredAndLeftWithTheExactBytes) {
    PtyProcess demo = start_demo({.cols = 84, .rows = 20});
    ASSERT_TRUE(demo.read_until_contains("\x1b[1;1H"));
    const std::string first_frame = std::string(BEGIN_SYNCHRONIZED_UPDATE) + "\x1b[1;1H";
    EXPECT_EQ(demo.output().substr(0, ENTER_BYTES.size() + first_frame.size()),
              ENTER_BYTES + first_frame)
        << "the session's bytes, then the first frame, bracketed";
    EXPECT_TRUE(demo.read_until(
        [](std::string_view out) { return test::contains_full_frame(out, 84, 20); }));
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    EXPECT_TRUE(ends_with(demo.output(), RESTORE_BYTES));
    EXPECT_EQ(without_audio_warning(demo.error_output()),
              "interrupted \u2014 terminal restored.\n");
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

// The check of the brackets, on bytes that keep to the rules and on bytes that break each.
TEST(Lifecycle, TheBracketCheckFindsEveryFault) {
    const std::string open(BEGIN_SYNCHRONIZED_UPDATE);
    const std::string close(END_SYNCHRONIZED_UPDATE);
    const std::string cell = "\x1b[3;4H\x1b[38;2;1;2;3m\x1b[48;2;4;5;6m\xE2\x96\x80";
    const std::string cut_cell = "\x1b[3;4H\x1b[38;2;1;2";
    struct Case {
        const char* name;
        std::string bytes;
        std::string fault; // how the fault's description begins
    };
    const std::vector<Case> cases = {
        {"frames between the session's bytes",
         ENTER_BYTES + open + cell + close + open + cell + cell + close + RESTORE_BYTES, ""},
        {"a frame cut short and closed after the CAN",
         ENTER_BYTES + open + cut_cell + EMERGENCY_RESTORE_BYTES, ""},
        {"the emergency's close with no frame open", ENTER_BYTES + EMERGENCY_RESTORE_BYTES, ""},
        {"nested", open + cell + open + cell + close + close, "a bracket opened inside another"},
        {"around nothing", open + close, "a bracket around nothing"},
        {"a cell outside", open + cell + close + cell, "a cell drawn outside a bracket"},
        {"a cut frame finished after the screen was taken back",
         open + cut_cell + test::SUSPEND_BYTES + ENTER_BYTES + ";3m\xE2\x96\x80" + close,
         "a cell drawn outside a bracket"},
        {"never closed", open + cell + RESTORE_BYTES, "a session sequence inside a frame"},
        {"left open at the end", open + cell, "a bracket left open"},
        {"a close with none open", close, "a bracket closed that was not open"},
        {"a cut frame left open by its way out",
         open + cut_cell + "\x18" + std::string(LEAVE_ALTERNATE_SCREEN) + std::string(SHOW_CURSOR),
         "a session sequence inside a frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::BracketCheck check = test::check_brackets(c.bytes);
        EXPECT_TRUE(check.fault.starts_with(c.fault) && (c.fault.empty() == check.fault.empty()))
            << check.fault;
    }
}

// A live run writes each frame between the brackets of synchronized output: the first, the
// plasma's (larger than the renderer's buffer), the first after a size change, up to the quit
// key; and no bracket is left open when the session is left.
TEST(Lifecycle, ALiveRunBracketsEveryFrameItDraws) {
    PtyProcess demo = start_demo({.cols = 200, .rows = 60});
    ASSERT_TRUE(demo.read_until_contains("\x1b[1;1H"));
    demo.send("2");
    ASSERT_TRUE(demo.keeps_running_for(1s));
    const std::size_t before_resize = demo.output().size();
    demo.resize(120, 40);
    ASSERT_TRUE(demo.read_until([&](std::string_view out) {
        return test::contains_full_frame(out.substr(before_resize), 120, 40);
    }));
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    EXPECT_TRUE(ends_with(demo.output(), RESTORE_BYTES));

    const test::BracketCheck check = test::check_brackets(demo.output());
    EXPECT_EQ(check.fault, "");
    EXPECT_GT(check.frames, 10u);
    EXPECT_GT(check.largest_frame, Renderer::OUTPUT_CAPACITY);
}

TEST(Lifecycle, OutputThatIsNotATerminalIsAnError) {
    PtyProcess demo = start_demo({.stdout_to_pipe = true});
    EXPECT_EQ(demo.wait(), ExitStatus::exited(1));
    EXPECT_EQ(demo.error_output(), std::string("error: ") + std::strerror(ENOTTY) + "\n");
    EXPECT_EQ(demo.pipe_output(), "");
    EXPECT_EQ(demo.output(), "");
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

TEST(Lifecycle, AMessageNobodyReadsDoesNotChangeTheExitStatus) {
    PtyProcess demo = start_demo({.cols = 83, .rows = 40, .stderr_unread = true});
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0)) << "not killed by SIGPIPE";
}

// A signal from outside restores the terminal, then ends the process as that signal would.
TEST(Lifecycle, TerminationSignalsRestoreTheTerminalAndStillEndTheProcess) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal_number));
        PtyProcess demo = start_demo();
        ASSERT_TRUE(demo.read_until_contains("\x1b[1;1H"));
        demo.kill(signal_number);
        EXPECT_EQ(demo.wait(), ExitStatus::killed_by(signal_number));
        EXPECT_TRUE(ends_with(demo.output(), EMERGENCY_RESTORE_BYTES));
        EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
        EXPECT_EQ(without_audio_warning(demo.error_output()), "");
    }
}

// The terminal going away under the run: a hang-up ends it as a hang-up does (after the
// restore has been attempted); with hang-ups ignored, as under nohup, the next read or
// write fails and the run ends with that error.
TEST(Lifecycle, ATerminalThatGoesAwayEndsTheRun) {
    struct Case {
        bool ignore_sighup;
        ExitStatus status;
        std::string error_output;
    };
    const std::vector<Case> cases = {
        {false, ExitStatus::killed_by(SIGHUP), ""},
        {true, ExitStatus::exited(1), std::string("error: ") + std::strerror(EIO) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ignore_sighup ? "SIGHUP ignored" : "SIGHUP default");
        PtyProcess demo = start_demo({.ignore_sighup = c.ignore_sighup});
        ASSERT_TRUE(demo.read_until_contains("\x1b[1;1H"));
        demo.close_terminal();
        EXPECT_EQ(demo.wait(), c.status);
        EXPECT_EQ(without_audio_warning(demo.error_output()), c.error_output);
    }
}

TEST(Lifecycle, RunningOutOfMemoryStopsAtOnceWithTheReport) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    // Enough to start the program, too little for the track.
    PtyProcess demo = start_demo({.address_space_limit = 12u << 20});
    EXPECT_EQ(demo.wait(), ExitStatus::killed_by(SIGABRT));
    EXPECT_TRUE(std::regex_match(demo.error_output(),
                                 std::regex("memory allocation of [1-9][0-9]* bytes failed\n")))
        << demo.error_output();
    EXPECT_EQ(demo.output(), "");
}

} // namespace
} // namespace termdemo
