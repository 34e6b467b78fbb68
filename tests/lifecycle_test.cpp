// The program from start to exit, run in a pseudo-terminal: the refusal of a small
// terminal, the session's bytes, the messages and exit statuses, and the terminal as it
// was found on every way out.
#include "core/synchronized_output.hpp"
#include "platform/terminal.hpp"
#include "support/pty_harness.hpp"
#include "support/quiet_demo.hpp"
#include "support/session_bytes.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>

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
