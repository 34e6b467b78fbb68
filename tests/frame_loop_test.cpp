// The frame loop: the run itself in a pseudo-terminal with keys, seeks and size changes.
#include "app/frame_loop.hpp"

#include "platform/terminal.hpp"
#include "support/frames.hpp"
#include "support/pty_harness.hpp"
#include "support/quiet_demo.hpp"
#include "support/run_program.hpp"
#include "support/session_bytes.hpp"
#include "support/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using test::ExitStatus;
using test::PtyOptions;
using test::PtyProcess;
using test::same_mode;
using test::without_audio_warning;

using test::RESTORE_BYTES;
using test::start_demo;
const std::string INTERRUPTED = "interrupted \u2014 terminal restored.\n";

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

// What termdemo-export draws as a scene's first frame in a run when that frame is drawn
// `delay_us` microseconds after the scene's start: from a state of its own, as fresh as a
// scene not drawn yet in a run.
CellBuffer scene_opening(std::size_t scene, int delay_us) {
    char time[32];
    const float t = SCENE_STARTS[scene] + static_cast<float>(delay_us) * 1e-6f;
    std::snprintf(time, sizeof time, "%.9g", static_cast<double>(t));
    const test::ProgramResult result =
        test::run_program(TERMDEMO_EXPORT_BINARY, {"frames", "--size", "84x20", time});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<CellBuffer> frames = test::frames_from_cells(result.out, 84, 20);
    return frames.empty() ? CellBuffer(84, 20) : std::move(frames.back());
}

// A scene's opening allowing for the frame's own time, from the key to the moment the next
// frame reads the clock: up to half a second on a busy machine. Delays are tried 5 ms
// apart, then every 0.5 ms around the nearest, then every 50 us around that (the spikes of
// the spike ball move a pixel in less than a millisecond).
class SceneOpenings {
  public:
    explicit SceneOpenings(std::size_t scene) : scene_(scene) {
        for (int us = 0; us <= MAX_DELAY_US; us += COARSE_STEP_US)
            opening(us);
    }

    // How many cells of the screen differ from the nearest opening.
    std::size_t cells_apart(const CellBuffer& shown) {
        // The first search forgives the flash's fading over 2.5 ms, up to 8 per channel.
        Nearest nearest = search(shown, 0, MAX_DELAY_US, COARSE_STEP_US, 8);
        if (nearest.apart > shown.cells().size() / 4) return nearest.apart; // not an opening
        nearest = search(shown, nearest.us - 5000, nearest.us + 5000, 500, 2);
        return search(shown, nearest.us - 500, nearest.us + 500, 50, 2).apart;
    }

  private:
    static constexpr int MAX_DELAY_US = 500000;
    static constexpr int COARSE_STEP_US = 5000;

    struct Nearest {
        std::size_t apart;
        int us;
    };

    Nearest search(const CellBuffer& shown, int from_us, int to_us, int step_us, int tolerance) {
        Nearest nearest{shown.cells().size() + 1, 0};
        for (int us = std::max(from_us, 0); us <= to_us; us += step_us) {
            const std::size_t apart = test::cells_apart(shown, opening(us), tolerance);
            if (apart < nearest.apart) nearest = {apart, us};
        }
        return nearest;
    }

    const CellBuffer& opening(int us) {
        auto found = openings_.find(us);
        if (found == openings_.end())
            found = openings_.emplace(us, scene_opening(scene_, us)).first;
        return found->second;
    }

    std::size_t scene_;
    std::map<int, CellBuffer> openings_; // by delay in microseconds
};

// Each key 1 to 7 puts its scene's opening on the screen. Scenes keep their state across
// seeks, and one not drawn yet this run starts afresh, so 2 and then 3 to 7 meet fresh
// scenes, and their first frame matches an opening to within a few cells. The starfield
// alone is never fresh: its stars moved on while it was drawn before the 2, so it is held to
// a fifth of the cells. Any other scene, or the same one at another time, differs in most.
TEST(FrameLoopRun, EachDigitKeyLandsOnTheStartOfItsScene) {
    PtyProcess demo = started_demo();
    test::TerminalScreen screen(84, 20);
    std::size_t fed = 0;
    for (const char key : std::string("2134567")) {
        SCOPED_TRACE(std::string("key ") + key);
        SceneOpenings openings(static_cast<std::size_t>(key - '1'));
        demo.send(std::string(1, key));
        // What the next 0.7 s bring, and where each read of it ended: the screen is looked at
        // after each read, once the reading is over, so that no frame is missed meanwhile.
        std::vector<std::size_t> read_ends;
        const auto until = std::chrono::steady_clock::now() + 700ms;
        demo.read_until([&](std::string_view output) {
            read_ends.push_back(output.size());
            return std::chrono::steady_clock::now() >= until;
        });
        const std::size_t allowed = key == '1' ? 84 * 20 / 5 : 84 * 20 / 100;
        std::size_t closest = 84 * 20;
        for (const std::size_t end : read_ends) {
            if (end == fed) continue;
            screen.feed(std::string_view(demo.output()).substr(fed, end - fed));
            fed = end;
            closest = std::min(closest, openings.cells_apart(screen.cells()));
            if (closest <= allowed) break;
        }
        screen.feed(std::string_view(demo.output()).substr(fed));
        fed = demo.output().size();
        EXPECT_LE(closest, allowed) << "cells apart from the nearest opening";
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
