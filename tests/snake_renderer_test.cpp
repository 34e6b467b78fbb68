#include "scenes/snake_renderer.hpp"

#include "core/exact_math.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace termdemo {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// ---- Beat envelopes -----------------------------------------------------------------------

TEST(SnakeKicks, RiseWithThePulseAndDecayWithTime) {
    SnakeScene scene;
    update_kicks(scene, 1.0f, 70.0f); // first frame: no decay, only the jump
    EXPECT_EQ(scene.kick_spin, 0.5f);
    EXPECT_EQ(scene.kick_squash, 0.35f);
    EXPECT_EQ(scene.last_time, 70.0f);

    update_kicks(scene, 0.0f, 70.09f);
    const float k = 1.0f - exact_exp((70.09f - 70.0f) / -0.18f);
    EXPECT_EQ(scene.kick_spin, 0.5f + k * (0.0f - 0.5f));

    // A jump back does not decay; a long gap decays as 0.1 s.
    const float spin = scene.kick_spin;
    update_kicks(scene, 0.0f, 65.0f);
    EXPECT_EQ(scene.kick_spin, spin);
    update_kicks(scene, 0.0f, 80.0f);
    EXPECT_EQ(scene.kick_spin, spin + (1.0f - exact_exp(0.1f / -0.18f)) * (0.0f - spin));

    // A weaker pulse does not pull a higher envelope down.
    scene.kick_spin = 0.4f;
    update_kicks(scene, 0.5f, 80.0f);
    EXPECT_EQ(scene.kick_spin, 0.4f);
}

// ---- Projection and edges -----------------------------------------------------------------

TEST(SnakeCamera, BoxCornerWithZeroAngles) {
    // Corner 0 at depth 4.2 + 1 = 5.2 gives f = 0.5; S = 16.8 on 84 x 20, centre (42, 20).
    const ScreenPoint p = Camera(84, 20, 0.0f, 0.0f, 0.0f).project(-1.0f, -1.0f, -1.0f);
    EXPECT_FLOAT_EQ(p.x, 33.6f);
    EXPECT_FLOAT_EQ(p.y, 28.4f);
    EXPECT_FLOAT_EQ(p.depth, 5.2f);
}

TEST(SnakeCamera, DepthBehindTheCameraIsKeptUnclamped) {
    // A point 5 units towards the viewer lies behind the camera: only the divide is clamped.
    const ScreenPoint p = Camera(84, 20, 0.0f, 0.0f, 0.0f).project(0.0f, 0.0f, 5.0f);
    EXPECT_FLOAT_EQ(p.depth, -0.8f);
    EXPECT_TRUE(std::isfinite(p.x));
}

// ---- Markers ------------------------------------------------------------------------------

constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};
constexpr char32_t SHADE = U'\u2593';

// An 8 x 4 buffer (8 pixel rows) with its depth buffer cleared to far.
class SnakeMarker : public ::testing::Test {
  protected:
    CellBuffer buffer{8, 4};
    std::vector<float> depth = std::vector<float>(8 * 8, INF);

    void marker(float x, float y, float d = 1.0f) {
        plot_marker(depth, buffer, {{x, y, d}, RED}, U'@');
    }
    std::size_t drawn() const {
        std::size_t n = 0;
        for (const Cell& c : buffer.cells())
            n += c == BLANK ? 0 : 1;
        return n;
    }
};

TEST_F(SnakeMarker, MarkersTruncateAndTestTheirOwnBounds) {
    marker(-0.3f, 2.0f); // a line end here would round to column 0
    marker(2.0f, -0.3f);
    marker(8.0f, 2.0f);
    marker(2.0f, 8.0f);
    marker(NaN, 2.0f);
    marker(2.0f, INF);
    EXPECT_EQ(drawn(), 0u);

    marker(7.9f, 7.9f); // truncated to the last pixel, not rounded past it
    EXPECT_EQ(*buffer.cell(7, 3), (Cell{U'@', RED, RED}));
    marker(0.6f, 0.0f);
    EXPECT_EQ(buffer.cell(0, 0)->glyph, U'@');
    EXPECT_EQ(depth[0], 1.0f);
}

TEST_F(SnakeMarker, MarkersAreDepthTested) {
    draw_depth_line(depth, buffer, {2.0f, 2.0f, 1.0f}, {2.0f, 2.0f, 1.0f}, SHADE, BLUE, BLUE);
    marker(2.4f, 2.4f, 1.0f);
    EXPECT_EQ(buffer.cell(2, 1)->glyph, SHADE);
    marker(2.4f, 2.4f, 0.5f);
    EXPECT_EQ(buffer.cell(2, 1)->glyph, U'@');
}

// ---- Whole frames -------------------------------------------------------------------------

std::size_t count_glyph(const CellBuffer& buffer, char32_t glyph) {
    std::size_t n = 0;
    for (const Cell& c : buffer.cells())
        n += c.glyph == glyph ? 1 : 0;
    return n;
}

TEST(SnakeScene, FrameShowsBoxSnakesAndFood) {
    SnakeScene scene;
    CellBuffer buffer(84, 20);
    draw(scene, buffer, SyncValues{}, 70.0f);
    EXPECT_GT(count_glyph(buffer, U'\u2593'), 10u);
    EXPECT_GE(count_glyph(buffer, U'*'), 1u);
    EXPECT_GE(count_glyph(buffer, U'@'), 1u);
    EXPECT_GT(count_glyph(buffer, U'-') + count_glyph(buffer, U'|') + count_glyph(buffer, U'/') +
                  count_glyph(buffer, U'\\'),
              20u);
}

TEST(SnakeScene, EmptyBufferStillAdvances) {
    for (const auto& [w, h] : {std::pair{0, 20}, {84, 0}}) {
        SnakeScene scene;
        CellBuffer buffer(w, h);
        draw(scene, buffer, SyncValues{1.0f, 0.0f, 0.0f, 4}, 62.1f);
        EXPECT_EQ(scene.last_time, 62.1f);
        EXPECT_EQ(scene.kick_spin, 0.5f);
        for (const Snake& snake : scene.snakes) {
            EXPECT_EQ(snake.last_step_time, 2.0f * STEP_PERIOD + STEP_ORIGIN); // step 2
        }
        EXPECT_TRUE(scene.depth.values().empty());
    }
}

TEST(SnakeScene, DepthBufferFollowsTheSizeAndIsReused) {
    SnakeScene scene;
    CellBuffer buffer(84, 20);
    draw(scene, buffer, SyncValues{}, 63.0f);
    ASSERT_EQ(scene.depth.values().size(), 84u * 40u);
    const float* storage = scene.depth.values().data();
    buffer.clear();
    draw(scene, buffer, SyncValues{}, 63.1f);
    EXPECT_EQ(scene.depth.values().data(), storage);

    buffer.resize(100, 30);
    draw(scene, buffer, SyncValues{}, 63.2f);
    EXPECT_EQ(scene.depth.values().size(), 100u * 60u);
    EXPECT_EQ(scene.depth.width(), 100u);
    EXPECT_EQ(scene.depth.rows(), 60u);
}

TEST(SnakeScene, SameTimeGivesSameFrameAfterAnySeek) {
    // The picture depends on the kicks too; with a steady pulse of 0 after a first frame the
    // envelopes are 0 either way, so the frame is a function of t alone.
    SnakeScene direct;
    SnakeScene seeked;
    CellBuffer a(84, 20);
    CellBuffer b(84, 20);
    draw(seeked, b, SyncValues{}, 80.0f);
    b.clear();
    draw(direct, a, SyncValues{}, 72.5f);
    draw(seeked, b, SyncValues{}, 72.5f);
    EXPECT_TRUE(std::equal(a.cells().begin(), a.cells().end(), b.cells().begin()));
}

} // namespace
} // namespace termdemo
