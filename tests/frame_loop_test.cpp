// The frame loop: its time arithmetic, and the run itself in a pseudo-terminal with keys,
// seeks and size changes.
#include "main/frame_loop.hpp"

#include "main/terminal.hpp"
#include "support/frames.hpp"
#include "support/pty_harness.hpp"
#include "support/run_program.hpp"
#include "support/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using test::ExitStatus;
using test::PtyOptions;
using test::PtyProcess;
using test::same_mode;
using test::without_audio_warning;

const std::string RESTORE_BYTES =
    std::string(CLEAR_SCREEN) + std::string(SHOW_CURSOR) + std::string(LEAVE_ALTERNATE_SCREEN);
const std::string INTERRUPTED = "interrupted \u2014 terminal restored.\n";

TEST(FrameTime, SeekTargetsAsDurations) {
    const std::vector<std::pair<float, std::chrono::nanoseconds>> cases = {
        {SCENE_STARTS[0], 0ns},
        {SCENE_STARTS[1], 13s + 714285851ns},
        {SCENE_STARTS[2], 24s},
        {SCENE_STARTS[3], 41s + 142856598ns},
        {SCENE_STARTS[4], 51s + 428573608ns},
        {SCENE_STARTS[5], 61s + 714286804ns},
        {SCENE_STARTS[6], 82s + 285713196ns},
    };
    for (const auto& [seconds, duration] : cases)
        EXPECT_EQ(seek_target(seconds), duration) << seconds;
}

// A seek lands exactly on the first frame of its scene: the demo time of the target
// duration is the scene's start time itself, not the float below it.
TEST(FrameTime, ASeekLandsOnTheStartOfItsScene) {
    for (const float start : SCENE_STARTS)
        EXPECT_EQ(demo_time(seek_target(start)), start);
}

TEST(FrameTime, DemoTimeAddsSecondsAndNanosecondsInBinary32) {
    EXPECT_EQ(demo_time(0ns), 0.0f);
    EXPECT_EQ(demo_time(1s + 500ms), 1.5f);
    // 92 + 0.57142639 rounds to the float of the track's end, not above it.
    EXPECT_EQ(demo_time(DEMO_LENGTH), 92.57143f);
    EXPECT_EQ(demo_time(DEMO_LENGTH - 1ns), 92.57143f);
}

PtyProcess start_demo(PtyOptions options = {}) {
    return PtyProcess::run({TERMDEMO_BINARY}, options);
}

// Starts the demo and waits for its first frame, after which keys are read in raw mode.
PtyProcess started_demo(PtyOptions options = {}) {
    PtyProcess demo = start_demo(options);
    EXPECT_TRUE(demo.read_until_contains("\x1b[1;1H"));
    return demo;
}

TEST(FrameLoopRun, QuitKeysEndTheRunAfterTheRestore) {
    const std::vector<std::pair<const char*, std::string>> keys = {
        {"q", "q"},         {"Esc", "\x1b"},    {"Ctrl+c", "\x03"},
        {"Alt+q", "\x1bq"}, {"Ctrl+q", "\x11"}, {"Alt+Esc", "\x1b\x1b"},
    };
    for (const auto& [name, bytes] : keys) {
        SCOPED_TRACE(name);
        PtyProcess demo = started_demo();
        demo.send(bytes);
        EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
        EXPECT_EQ(without_audio_warning(demo.error_output()), INTERRUPTED);
        EXPECT_TRUE(demo.output().ends_with(RESTORE_BYTES));
        EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
    }
}

// Every key but 1 to 7 leaves the demo time alone. After 7 the run ends by itself 10.29 s
// later; the other keys are typed 5 s into that, so a seek to any scene start, 7's
// included, would keep the run going for at least 15 s after the 7.
TEST(FrameLoopRun, OtherKeysDoNothing) {
    PtyProcess demo = started_demo();
    const auto pressed = std::chrono::steady_clock::now();
    demo.send("7");
    EXPECT_TRUE(demo.keeps_running_for(5s));
    // Q, the arrows, Home, F1, Ctrl+Up, Alt+1, Alt+7, text, Ctrl+z, Enter, Tab
    demo.send("Q\x1b[A\x1b[B\x1bOC\x1b[H\x1bOP\x1b[1;5A\x1b\x31\x1b\x37\xc3\xa9\x1a\r\t");
    EXPECT_EQ(demo.wait(60s), ExitStatus::exited(0));
    const auto ran = std::chrono::steady_clock::now() - pressed;
    EXPECT_LT(ran, 12500ms) << "a key seeked";
    EXPECT_EQ(without_audio_warning(demo.error_output()), "") << "the run ended by itself";
}

// 7 jumps to the last scene, 82.29 s in: the run ends on its own some 10.29 s later.
TEST(FrameLoopRun, SevenJumpsToTheLastSceneAndTheRunEndsSoonAfter) {
    PtyProcess demo = started_demo();
    const auto pressed = std::chrono::steady_clock::now();
    demo.send("7");
    EXPECT_EQ(demo.wait(60s), ExitStatus::exited(0));
    const auto ran = std::chrono::steady_clock::now() - pressed;
    EXPECT_GT(ran, 9s);
    EXPECT_LT(ran, 45s) << "far less than the 92 s of a whole run";
    EXPECT_EQ(without_audio_warning(demo.error_output()), "");
    EXPECT_TRUE(demo.output().ends_with(RESTORE_BYTES));
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

// What termdemo-export draws as a scene's first frame in a run, drawn a delay of 0 to 60 ms
// after the scene's start in steps of 0.25 ms: the frame's own time, from the key to the
// moment the next frame reads the clock. Each comes from a state of its own, as fresh as a
// scene not drawn yet in a run.
std::vector<CellBuffer> scene_openings(std::size_t scene) {
    std::vector<CellBuffer> openings;
    for (int quarter_ms = 0; quarter_ms <= 240; ++quarter_ms) {
        char time[32];
        const float delay = 0.00025f * static_cast<float>(quarter_ms);
        std::snprintf(time, sizeof time, "%.9g", static_cast<double>(SCENE_STARTS[scene] + delay));
        const test::ProgramResult result =
            test::run_program(TERMDEMO_EXPORT_BINARY, {"frames", "--size", "84x20", time});
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<CellBuffer> frames = test::frames_from_cells(result.out, 84, 20);
        if (!frames.empty()) openings.push_back(std::move(frames.back()));
    }
    return openings;
}

// Each key 1 to 7 puts its scene's opening on the screen. Scenes keep their state across
// seeks, and one not drawn yet this run starts afresh, so 2 and then 3 to 7 meet fresh scenes.
// The nearest opening may differ in a few cells: its time is within 0.125 ms of the frame's,
// and the spikes of the spike ball move that fast. The starfield alone is never fresh: its
// stars moved on while it was drawn before the 2, so it is held to a fifth of the cells.
// Any other scene, or the same one at another time, differs in most of them.
TEST(FrameLoopRun, EachDigitKeyLandsOnTheStartOfItsScene) {
    constexpr int TOLERANCE = 2; // per colour channel, for the frame's own time
    PtyProcess demo = started_demo();
    test::TerminalScreen screen(84, 20);
    std::size_t fed = 0;
    for (const char key : std::string("2134567")) {
        SCOPED_TRACE(std::string("key ") + key);
        const std::vector<CellBuffer> openings =
            scene_openings(static_cast<std::size_t>(key - '1'));
        ASSERT_EQ(openings.size(), 241u);
        const std::size_t allowed = key == '1' ? 84 * 20 / 5 : 84 * 20 / 50;
        std::size_t closest = 84 * 20;
        demo.send(std::string(1, key));
        const bool landed = demo.read_until(
            [&](std::string_view output) {
                screen.feed(output.substr(fed));
                fed = output.size();
                const CellBuffer shown = screen.cells();
                for (std::size_t i = 0; i < openings.size(); ++i) {
                    const std::size_t apart = test::cells_apart(shown, openings[i], TOLERANCE);
                    closest = std::min(closest, apart);
                }
                return closest <= allowed;
            },
            10s);
        EXPECT_TRUE(landed) << "the nearest opening differs in " << closest << " cells";
    }
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
}

TEST(FrameLoopRun, ShrinkingBelow84x20EndsTheRunCleanly) {
    for (const auto& [cols, rows] : {std::pair{83, 20}, std::pair{84, 19}}) {
        PtyProcess demo = started_demo({.cols = 90, .rows = 24});
        const std::size_t before_resize = demo.output().size();
        demo.resize(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows));
        EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
        EXPECT_EQ(without_audio_warning(demo.error_output()),
                  "terminal became too small mid-run \u2014 exited cleanly.\n");
        EXPECT_TRUE(demo.output().ends_with(RESTORE_BYTES));
        EXPECT_FALSE(test::contains_full_frame(demo.output().substr(before_resize),
                                               static_cast<std::size_t>(cols),
                                               static_cast<std::size_t>(rows)))
            << "nothing is drawn at the smaller size";
        EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
    }
}

TEST(FrameLoopRun, ASizeChangeRedrawsTheWholeScreenAtTheNewSize) {
    for (const bool controlling_terminal : {true, false}) {
        SCOPED_TRACE(controlling_terminal ? "SIGWINCH from the terminal" : "SIGWINCH by kill");
        PtyProcess demo = started_demo({.controlling_terminal = controlling_terminal});
        ASSERT_TRUE(demo.read_until(
            [](std::string_view out) { return test::contains_full_frame(out, 84, 20); }));
        demo.resize(120, 30);
        EXPECT_TRUE(demo.read_until(
            [](std::string_view out) { return test::contains_full_frame(out, 120, 30); }));
        demo.resize(100, 25);
        EXPECT_TRUE(demo.read_until(
            [](std::string_view out) { return test::contains_full_frame(out, 100, 25); }));
        demo.send("q");
        EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
        EXPECT_EQ(without_audio_warning(demo.error_output()), INTERRUPTED);
    }
}

// The whole demo, left alone: it ends by itself after 92.57 s without a word.
TEST(LongRun, PlaysToTheEndAndRestoresTheTerminal) {
    PtyProcess demo = started_demo();
    EXPECT_EQ(demo.wait(300s), ExitStatus::exited(0));
    EXPECT_EQ(without_audio_warning(demo.error_output()), "");
    EXPECT_TRUE(demo.output().ends_with(RESTORE_BYTES));
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

} // namespace
} // namespace termdemo
