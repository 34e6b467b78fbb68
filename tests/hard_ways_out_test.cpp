// The program in a pseudo-terminal, ended or interrupted the hard ways: a terminal that
// stops reading, crash signals, memory running out mid-run, a stop and a continue under
// job control, and size changes that end where they began. The terminal is usable after
// every one of them.
#include "core/song_length.hpp"
#include "core/synchronized_output.hpp"
#include "platform/demo_clock.hpp"
#include "platform/terminal.hpp"
#include "support/frame_brackets.hpp"
#include "support/pty_harness.hpp"
#include "support/quiet_demo.hpp"
#include "support/session_bytes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>

namespace termdemo {
namespace {

using test::ExitStatus;
using test::PtyOptions;
using test::PtyProcess;
using test::same_mode;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using test::EMERGENCY_RESTORE_BYTES;
using test::start_demo;
using test::SUSPEND_BYTES;
const std::string& TAKE_BACK_BYTES = test::ENTER_BYTES; // after a stop, as at the start
constexpr std::string_view FIRST_FRAME = "\x1b[1;1H";

// The output from `mark` on.
std::string_view since(const PtyProcess& demo, std::size_t mark) {
    return std::string_view(demo.output()).substr(mark);
}

bool in_raw_mode(const termios& mode) {
    return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

double seconds_between(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A terminal that stops reading in the middle of the plasma (every cell changes in every
// frame, so the demo soon waits on a full terminal), then SIGTERM: the run ends without the
// terminal reading another byte, and what it reads then puts it back.
TEST(HardWaysOut, ATerminationSignalEndsARunWhoseTerminalStoppedReading) {
    PtyProcess demo = start_demo({.cols = 200, .rows = 60});
    ASSERT_TRUE(demo.read_until_contains(FIRST_FRAME));
    demo.send("2");
    ASSERT_TRUE(demo.read_until([](std::string_view out) { return out.size() > 200000; }));

    EXPECT_FALSE(demo.ends_unread_within(1s)) << "the demo ended by itself";
    demo.kill(SIGTERM);
    const auto signalled = SteadyClock::now();
    EXPECT_TRUE(demo.ends_unread_within(3s)) << "still running on a terminal that reads nothing";
    const double took = seconds_between(signalled, SteadyClock::now());

    EXPECT_EQ(demo.wait(), ExitStatus::killed_by(SIGTERM));
    EXPECT_TRUE(demo.output().ends_with(EMERGENCY_RESTORE_BYTES)) << "ended " << took << " s later";
    // The signal came in the middle of a frame, and its bracket is closed all the same.
    EXPECT_EQ(test::check_brackets(demo.output()).fault, "");
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

// A terminal that stopped reading before the demo started (a frozen link, a paused pane):
// its output queue is full before the first byte. Entering the session waits on it with no
// signal held, so SIGTERM still ends the run at once, with the terminal's mode as before.
TEST(HardWaysOut, ATerminalThatStoppedReadingBeforeTheStartStillEndsOnATerminationSignal) {
    PtyProcess demo = PtyProcess::fork([] {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", STDOUT_FILENO);
        const int filler_fd = ::open(path, O_WRONLY | O_NONBLOCK);
        const std::string filler(4096, 'x');
        while (::write(filler_fd, filler.data(), filler.size()) > 0) {
        }
        ::close(filler_fd);
        ::execl(TERMDEMO_BINARY, TERMDEMO_BINARY, nullptr);
        return 127;
    });
    EXPECT_FALSE(demo.ends_unread_within(2s)) << "the demo ended by itself";
    demo.kill(SIGTERM);
    const auto signalled = SteadyClock::now();
    EXPECT_TRUE(demo.ends_unread_within(1s)) << "still running on a terminal that reads nothing";
    const double took = seconds_between(signalled, SteadyClock::now());
    EXPECT_EQ(demo.wait(), ExitStatus::killed_by(SIGTERM)) << "ended " << took << " s later";
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

// Crash signals mid-run: the terminal is restored, and the process still dies of the signal.
TEST(HardWaysOut, CrashSignalsMidRunRestoreTheTerminal) {
    for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(::strsignal(signal_number));
        PtyProcess demo = start_demo();
        ASSERT_TRUE(demo.read_until_contains(FIRST_FRAME));
        demo.kill(signal_number);
        EXPECT_EQ(demo.wait(), test::death_by(signal_number));
        EXPECT_TRUE(demo.output().ends_with(EMERGENCY_RESTORE_BYTES));
        EXPECT_EQ(test::check_brackets(demo.output()).fault, "");
        EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
    }
}

// A size too large for the address space: the terminal is restored first, then the report
// is written where it can be read, on the normal screen in the line mode found.
TEST(HardWaysOut, RunningOutOfMemoryMidRunRestoresBeforeTheReport) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator reports exhaustion its own way";
#endif
    PtyProcess demo = start_demo({.stderr_to_terminal = true, .address_space_limit = 1500000000});
    ASSERT_TRUE(demo.read_until_contains(FIRST_FRAME));
    demo.resize(30000, 30000);
    EXPECT_EQ(demo.wait(), ExitStatus::killed_by(SIGABRT));
    const std::string& output = demo.output();
    const std::size_t restore = output.rfind(EMERGENCY_RESTORE_BYTES);
    ASSERT_NE(restore, std::string::npos);
    const std::string after = output.substr(restore + EMERGENCY_RESTORE_BYTES.size());
    EXPECT_TRUE(std::regex_match(after, std::regex("memory allocation of [1-9][0-9]* bytes "
                                                   "failed\r\n")))
        << after;
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

// Key 7, then stopped for two seconds as a shell's job: the terminal is given back while it
// is stopped and taken again after, with the whole screen drawn anew, and the time stopped
// does not count.
TEST(HardWaysOut, AStoppedJobGivesTheTerminalBackAndGoesOnWhereItStood) {
    PtyProcess demo = start_demo({.as_job = true});
    ASSERT_TRUE(demo.read_until_contains(FIRST_FRAME));
    demo.send("7");
    const auto jumped = SteadyClock::now();
    EXPECT_TRUE(demo.keeps_running_for(1s));

    // The clock is held before the terminal is given back: the stop is timed from when the
    // suspend's bytes are seen, and up to the continue, so that the time timed as stopped
    // lies within the time the demo held its clock, however late the test sees either.
    const std::size_t before_stop = demo.output().size();
    demo.stop_job();
    SteadyClock::time_point stopped{};
    ASSERT_TRUE(demo.read_until(
        [&](std::string_view) {
            stopped = SteadyClock::now();
            return since(demo, before_stop).find(SUSPEND_BYTES) != std::string_view::npos;
        },
        10s));
    EXPECT_TRUE(demo.keeps_running_for(2s));
    EXPECT_TRUE(since(demo, before_stop).ends_with(SUSPEND_BYTES)) << "drawn while stopped";
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));

    const std::size_t before_continue = demo.output().size();
    const auto continued = SteadyClock::now();
    demo.continue_job();
    ASSERT_TRUE(demo.read_until(
        [&](std::string_view) {
            const std::string_view after = since(demo, before_continue);
            return after.starts_with(TAKE_BACK_BYTES) && test::contains_full_frame(after, 84, 20);
        },
        10s));
    EXPECT_TRUE(in_raw_mode(demo.mode_now()));

    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    const auto ended = SteadyClock::now();
    const double left_after_jump =
        std::chrono::duration<double>(DEMO_LENGTH - seek_target(82.28571319580078f)).count();
    const double stop = seconds_between(stopped, continued);
    const double played = seconds_between(jumped, ended) - stop;
    // No margin: the jump came after `jumped`, the end before `ended`, and the clock was held
    // for at least `stop`. Had the 2 s stopped counted, the demo would end that much early.
    EXPECT_GE(played, left_after_jump) << "the time stopped counted";
    EXPECT_LT(played, left_after_jump + 3.0);
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

// A stop while the demo waits in the middle of a plasma frame on a terminal that has stopped
// reading: the stop closes the frame's bracket, and after the continue the rest of that frame
// is not drawn on the screen taken back, outside any bracket. The next bytes open the
// bracket of the whole screen drawn again.
TEST(HardWaysOut, AFrameCutByAStopIsNotFinishedAfterTheContinue) {
    PtyProcess demo = start_demo({.cols = 200, .rows = 60, .as_job = true});
    ASSERT_TRUE(demo.read_until_contains(FIRST_FRAME));
    demo.send("2");
    ASSERT_TRUE(demo.read_until([](std::string_view out) { return out.size() > 200000; }));
    EXPECT_FALSE(demo.ends_unread_within(1s)) << "the demo ended by itself";

    const std::size_t before_stop = demo.output().size();
    demo.stop_job();
    ASSERT_TRUE(demo.read_until(
        [&](std::string_view) {
            return since(demo, before_stop).find(SUSPEND_BYTES) != std::string_view::npos;
        },
        10s));
    const std::size_t before_continue = demo.output().size();
    demo.continue_job();
    ASSERT_TRUE(demo.read_until(
        [&](std::string_view) {
            return test::contains_full_frame(since(demo, before_continue), 200, 60);
        },
        10s));
    const std::string_view after = since(demo, before_continue);
    ASSERT_TRUE(after.starts_with(TAKE_BACK_BYTES));
    EXPECT_TRUE(after.substr(TAKE_BACK_BYTES.size()).starts_with(BEGIN_SYNCHRONIZED_UPDATE))
        << testing::PrintToString(std::string(after.substr(TAKE_BACK_BYTES.size(), 40)));

    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    EXPECT_EQ(test::check_brackets(demo.output()).fault, "");
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

// A stop that no shell watches over (the demo leads its own session, so its process group is
// orphaned) is discarded by the kernel: the demo takes the terminal straight back and plays
// on, rather than drawing onto a screen it gave away.
TEST(HardWaysOut, AStopThatNeverComesTakesTheTerminalStraightBack) {
    PtyProcess demo = start_demo();
    ASSERT_TRUE(demo.read_until_contains(FIRST_FRAME));
    const std::size_t before_stop = demo.output().size();
    demo.kill(SIGTSTP);
    ASSERT_TRUE(demo.read_until(
        [&](std::string_view) {
            const std::string_view after = since(demo, before_stop);
            const std::size_t given_back = after.find(SUSPEND_BYTES);
            return given_back != std::string_view::npos &&
                   test::contains_full_frame(after.substr(given_back), 84, 20);
        },
        10s));
    const std::string_view after = since(demo, before_stop);
    EXPECT_NE(after.find(TAKE_BACK_BYTES, after.find(SUSPEND_BYTES)), std::string_view::npos);
    EXPECT_TRUE(in_raw_mode(demo.mode_now()));
    EXPECT_TRUE(demo.keeps_running_for(500ms));
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

// A size change that ends where it began, within one frame: the terminal may have cleared or
// reflowed cells on the way, so the whole screen is drawn again.
TEST(HardWaysOut, AResizeAndBackWithinAFrameRedrawsTheWholeScreen) {
    PtyProcess demo = start_demo();
    ASSERT_TRUE(demo.read_until(
        [](std::string_view out) { return test::contains_full_frame(out, 84, 20); }));
    EXPECT_TRUE(demo.keeps_running_for(300ms));
    const std::size_t mark = demo.output().size();
    demo.resize(100, 30);
    demo.resize(84, 20);
    EXPECT_TRUE(demo.read_until(
        [&](std::string_view) { return test::contains_full_frame(since(demo, mark), 84, 20); },
        10s));
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
}

} // namespace
} // namespace termdemo
