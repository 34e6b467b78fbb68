#include "scenes/timeline.hpp"

#include "engine/buffer.hpp"
#include "music/score.hpp"
#include "support/frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

namespace termdemo {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

float below(float t) {
    return std::nextafter(t, -INF);
}
float above(float t) {
    return std::nextafter(t, INF);
}

// The scene changes after the first, which flash.
constexpr float FLASHED_STARTS[] = {BEAT_32_TIME,  BEAT_56_TIME,  BEAT_96_TIME,
                                    BEAT_120_TIME, BEAT_144_TIME, BEAT_192_TIME};

TEST(Timeline, EachSceneStartsExactlyOnItsStoredTime) {
    const SceneKind order[] = {SceneKind::Starfield, SceneKind::Plasma,    SceneKind::Tunnel,
                               SceneKind::Lorenz,    SceneKind::SpikeBall, SceneKind::Snake,
                               SceneKind::Finale};
    for (std::size_t k = 0; k < SCENE_COUNT; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(SCHEDULE[k].scene, order[k]);
        // The seek target of a scene selects that scene, and the float before it the one
        // before.
        const float start = SCENE_STARTS[k];
        EXPECT_EQ(scene_at(start), order[k]);
        EXPECT_EQ(scene_at(above(start)), order[k]);
        if (k > 0) {
            EXPECT_EQ(start, SCHEDULE[k - 1].end);
            EXPECT_EQ(scene_at(below(start)), order[k - 1]);
        }
    }
    EXPECT_EQ(scene_at(below(BEAT_216_TIME)), SceneKind::Finale);
}

TEST(Timeline, StarfieldBeforeTheStartAndFinaleAfterTheEnd) {
    struct Case {
        float t;
        SceneKind scene;
    };
    const Case cases[] = {
        {-INF, SceneKind::Starfield},
        {-1.0f, SceneKind::Starfield},
        {-0.0f, SceneKind::Starfield},
        {BEAT_216_TIME, SceneKind::Finale},
        {above(BEAT_216_TIME), SceneKind::Finale},
        {1e9f, SceneKind::Finale},
        {INF, SceneKind::Finale},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene_at(c.t), c.scene) << c.t;
}

TEST(Timeline, FlashFallsFromFullToNothingOverSixTenthsOfASecond) {
    for (const float start : FLASHED_STARTS) {
        SCOPED_TRACE(start);
        EXPECT_EQ(flash_strength(start), 1.0f);
        EXPECT_NEAR(flash_strength(start + 0.3f), 0.25f, 1e-5f);
        CellBuffer black(1, 1);
        lay_flash(black, flash_strength(start + 0.3f));
        EXPECT_EQ(black.cell(0, 0)->fg.r, 63); // 63.75 truncated
        EXPECT_EQ(flash_strength(below(start)), 0.0f);
        EXPECT_EQ(flash_strength(start + 0.61f), 0.0f);
        // The window is half-open: a time whose distance from the start is still below 0.6
        // flashes faintly, one at 0.6 or more does not.
        float t = start + 0.59f;
        while (t - start < 0.6f) {
            EXPECT_GT(flash_strength(t), 0.0f) << t;
            t = above(t);
        }
        EXPECT_EQ(flash_strength(t), 0.0f) << t;
    }
    EXPECT_EQ(flash_strength(BEAT_32_TIME + 0.6f), 0.0f);
    for (const float t : {-1.0f, 0.0f, 5.0f, BEAT_216_TIME, BEAT_216_TIME + 0.3f, 200.0f}) {
        EXPECT_EQ(flash_strength(t), 0.0f) << t;
    }
}

TEST(Timeline, FlashMovesEveryChannelTowardsWhite) {
    // One blank cell, one half-block cell with mixed channels, one glyph cell.
    CellBuffer buffer(3, 1);
    *buffer.cell_mut(1, 0) = {UPPER_HALF_BLOCK, {0, 100, 200}, {255, 1, 254}};
    *buffer.cell_mut(2, 0) = {U'*', {10, 20, 30}, {0, 0, 0}};

    CellBuffer quarter = buffer;
    lay_flash(quarter, flash_strength(BEAT_32_TIME + 0.3f));
    // c + (255 - c) * 0.25, truncated: 0 -> 63.75 -> 63, 100 -> 138.75 -> 138, ...
    EXPECT_EQ(*quarter.cell(0, 0), (Cell{FULL_BLOCK, {63, 63, 63}, {63, 63, 63}}));
    EXPECT_EQ(*quarter.cell(1, 0), (Cell{UPPER_HALF_BLOCK, {63, 138, 213}, {255, 64, 254}}));
    EXPECT_EQ(*quarter.cell(2, 0), (Cell{U'*', {71, 78, 86}, {63, 63, 63}}));

    CellBuffer full = buffer;
    lay_flash(full, 1.0f);
    constexpr Rgb WHITE{255, 255, 255};
    EXPECT_EQ(*full.cell(0, 0), (Cell{FULL_BLOCK, WHITE, WHITE}));
    EXPECT_EQ(*full.cell(1, 0), (Cell{UPPER_HALF_BLOCK, WHITE, WHITE}));
    EXPECT_EQ(*full.cell(2, 0), (Cell{U'*', WHITE, WHITE}));

    // No strength, no change: blank cells stay blank.
    for (const float f : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        CellBuffer none = buffer;
        lay_flash(none, f);
        EXPECT_EQ(*none.cell(0, 0), BLANK) << f;
        EXPECT_EQ(*none.cell(1, 0), *buffer.cell(1, 0)) << f;
    }

    CellBuffer empty(0, 5);
    lay_flash(empty, 1.0f);
    EXPECT_TRUE(empty.cells().empty());
}

// The frame the run would draw at t, from a fresh state and a cleared buffer.
CellBuffer frame_at(float t, std::size_t width = 84, std::size_t height = 20) {
    const auto state = std::make_unique<DemoState>();
    CellBuffer buffer(width, height);
    draw_frame(*state, buffer, sync_values(t), t);
    return buffer;
}

// The same frame drawn by calling the scene itself with a fresh state of its own.
CellBuffer scene_frame(SceneKind scene, float t) {
    const auto state = std::make_unique<DemoState>();
    CellBuffer buffer(84, 20);
    const SyncValues sync = sync_values(t);
    switch (scene) {
    case SceneKind::Starfield:
        draw(state->starfield, buffer, sync, t);
        break;
    case SceneKind::Plasma:
        draw(state->plasma, buffer, sync, t);
        break;
    case SceneKind::Tunnel:
        draw(state->tunnel, buffer, sync, t);
        break;
    case SceneKind::Lorenz:
        draw(state->lorenz, buffer, sync, t);
        break;
    case SceneKind::SpikeBall:
        draw(state->spike_ball, buffer, sync, t);
        break;
    case SceneKind::Snake:
        draw(state->snake, buffer, sync, t);
        break;
    case SceneKind::Finale:
        draw(state->finale, buffer, sync, t);
        break;
    }
    return buffer;
}

// Between flashes the frame is exactly the scene's own picture; the Finale stays on after
// the end of the track.
TEST(Timeline, DrawsTheSceneOfTheTimeWithItsOwnState) {
    struct Case {
        float t;
        SceneKind scene;
    };
    const Case cases[] = {
        {0.0f, SceneKind::Starfield},       {7.0f, SceneKind::Starfield},
        {18.0f, SceneKind::Plasma},         {30.0f, SceneKind::Tunnel},
        {45.0f, SceneKind::Lorenz},         {55.0f, SceneKind::SpikeBall},
        {70.0f, SceneKind::Snake},          {88.0f, SceneKind::Finale},
        {BEAT_216_TIME, SceneKind::Finale}, {100.0f, SceneKind::Finale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_TRUE(test::same_frame(frame_at(c.t), scene_frame(c.scene, c.t))) << "t = " << c.t;
    }
}

// On the first frame of every scene after the first, the whole screen is white: every blank
// cell has become a full block, every channel is 255, whatever the scene drew.
TEST(Timeline, FirstFrameOfASceneChangeIsAllWhite) {
    constexpr Rgb WHITE{255, 255, 255};
    for (const float start : FLASHED_STARTS) {
        SCOPED_TRACE(start);
        const CellBuffer frame = frame_at(start);
        std::size_t not_white = 0;
        for (const Cell& cell : frame.cells()) {
            if (cell.glyph == U' ' || cell.fg != WHITE || cell.bg != WHITE) ++not_white;
        }
        EXPECT_EQ(not_white, 0u);

        CellBuffer expected = scene_frame(scene_at(start), start);
        lay_flash(expected, 1.0f);
        EXPECT_TRUE(test::same_frame(frame, expected));
    }
}

TEST(Timeline, DrawFrameOnAnEmptyBufferDoesNothing) {
    for (const float t : {0.0f, BEAT_32_TIME, 50.0f, 100.0f}) {
        EXPECT_TRUE(frame_at(t, 0, 20).cells().empty());
        EXPECT_TRUE(frame_at(t, 84, 0).cells().empty());
    }
}

} // namespace
} // namespace termdemo
