// The demo clock: its time arithmetic, seeks and pauses.
#include "core/song_length.hpp"
#include "platform/demo_clock.hpp"

#include "scenes/timeline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace termdemo {
namespace {

using namespace std::chrono_literals;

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

TEST(DemoClock, ElapsedIsNeverNegative) {
    const Instant start = Monotonic::now();
    const DemoClock clock(start);
    EXPECT_EQ(clock.elapsed(start + 2s), 2s);
    EXPECT_EQ(clock.elapsed(start - 1s), 0ns);
}

TEST(DemoClock, AJumpContinuesFromItsTarget) {
    DemoClock clock(Monotonic::now());
    clock.jump_to(80s);
    const std::chrono::nanoseconds elapsed = clock.elapsed(Monotonic::now());
    EXPECT_GE(elapsed, 80s);
    EXPECT_LT(elapsed, 81s);
}

// A target too far back for the clock to express starts the demo again from 0.
TEST(DemoClock, AnInexpressibleJumpStartsAgain) {
    DemoClock clock(Monotonic::now() - 10s);
    clock.jump_to(std::chrono::nanoseconds::min());
    EXPECT_LT(clock.elapsed(Monotonic::now()), 1s);
}

TEST(DemoClock, APauseDoesNotCount) {
    const Instant start = Monotonic::now();
    DemoClock clock(start);
    clock.postpone(2s);
    EXPECT_EQ(clock.start(), start + 2s);
    EXPECT_EQ(clock.elapsed(start + 5s), 3s);
}

// Paused, the demo time stands still; resumed, it goes on from where it stood.
TEST(DemoClock, APausedClockStandsStill) {
    DemoClock clock(Monotonic::now() - 10s);
    clock.pause();
    ASSERT_TRUE(clock.paused());
    const std::chrono::nanoseconds held = clock.elapsed(Monotonic::now());
    EXPECT_EQ(clock.elapsed(Monotonic::now() + 5s), held);
    std::this_thread::sleep_for(300ms);
    const Instant resumed_after = Monotonic::now();
    clock.resume();
    EXPECT_FALSE(clock.paused());
    const Instant now = Monotonic::now();
    const std::chrono::nanoseconds after = clock.elapsed(now);
    EXPECT_GE(after, held);
    // Only the time since the resume counts: never the 300 ms held, however slowly the
    // machine ran the lines above.
    EXPECT_LE(after, held + (now - resumed_after));
}

} // namespace
} // namespace termdemo
