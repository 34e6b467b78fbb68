#include "scenes/spike_ball.hpp"

#include "core/panic.hpp"
#include "music/score.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace termdemo {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint8_t SECTION = 4; // the section the scene is shown in
constexpr Rgb TIP{255, 200, 90};

Rgb pixel(const CellBuffer& buffer, std::size_t x, std::size_t py) {
    const Cell& cell = *buffer.cell(x, py / 2);
    return py % 2 == 0 ? cell.fg : cell.bg;
}

bool same_picture(const CellBuffer& a, const CellBuffer& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.cells().begin(), a.cells().end(), b.cells().begin());
}

TEST(SpikeBall, EnvelopeAndSpinFollowTheDrawnFrames) {
    struct Frame {
        float t;
        float pulse;
    };
    struct Case {
        const char* name;
        std::size_t width;
        std::vector<Frame> frames;
        float envelope;
        float tolerance; // of the envelope
        float spin_a;
        float spin_b;
    };
    std::vector<Frame> decay{{0.0f, 1.0f}};
    for (int n = 1; n <= 13; ++n)
        decay.push_back({0.01f * static_cast<float>(n), 0.0f});
    const Case cases[] = {
        {"no pulse", 84, {{0.0f, 0.0f}, {0.05f, 0.0f}, {0.1f, 0.0f}}, 0.0f, 0.0f, 0.0f, 0.0f},
        // The first frame has dt = 0: the envelope jumps to 0.9 at once, the spin stays.
        {"first frame on a kick", 84, {{3.0f, 1.0f}}, 0.9f, 0.0f, 0.0f, 0.0f},
        // 0.13 s of frames without a pulse: 0.9 / e.
        {"decay", 84, decay, 0.9f * std::exp(-1.0f), 1e-5f, 0.0f, 0.0f},
        // A long gap counts as 0.1 s; the pulse of the second frame turns the ball.
        {"gap", 84, {{0.0f, 1.0f}, {5.0f, 0.0f}}, 0.417032421f, 0.0f, 0.0f, 0.0f},
        {"gap on kicks", 84, {{0.0f, 1.0f}, {5.0f, 1.0f}}, 0.9f, 0.0f, 0.162000015f, 0.36f},
        // Time running backwards (a seek) is no time at all.
        {"backwards", 84, {{5.0f, 1.0f}, {1.0f, 0.0f}}, 0.9f, 0.0f, 0.0f, 0.0f},
        // Without cells the envelope still follows, but nothing is drawn or turned.
        {"empty buffer", 0, {{0.0f, 1.0f}, {5.0f, 1.0f}}, 0.9f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SpikeBallState state;
        CellBuffer buffer(c.width, 20);
        for (const Frame& f : c.frames) {
            draw(state, buffer, SyncValues{f.pulse, 0.0f, 0.0f, SECTION}, f.t);
        }
        EXPECT_NEAR(state.spike_envelope, c.envelope, c.tolerance) << c.name;
        EXPECT_EQ(state.spin_a, c.spin_a) << c.name;
        EXPECT_EQ(state.spin_b, c.spin_b) << c.name;
        EXPECT_EQ(state.last_time, c.frames.back().t) << c.name;
        EXPECT_EQ(state.depth.values().size(), c.width * 40) << c.name;
    }
}

// A 10 x 4 screen (10 x 8 pixels) with an empty depth buffer, for single spikes.
class SpikeLine : public ::testing::Test {
  protected:
    static constexpr std::size_t WIDTH = 10;
    static constexpr std::size_t PIXEL_ROWS = 8;

    void spike(SpikeEnd from, SpikeEnd to) { draw_spike(buffer, depth, from, to, TIP); }

    float& depth_at(std::size_t x, std::size_t py) { return depth[py * WIDTH + x]; }

    CellBuffer buffer{WIDTH, PIXEL_ROWS / 2};
    std::vector<float> depth = std::vector<float>(WIDTH * PIXEL_ROWS, INF);
};

TEST_F(SpikeLine, RunsFromDarkBrownToTheTipColour) {
    spike({0.0f, 2.0f, 3.0f}, {4.0f, 2.0f, 1.0f});
    const Rgb ramp[] = {{120, 40, 12}, {154, 80, 32}, {188, 120, 51}, {221, 160, 71}, TIP};
    for (std::size_t x = 0; x < 5; ++x) {
        EXPECT_EQ(pixel(buffer, x, 2), ramp[x]) << x;
        EXPECT_EQ(buffer.cell(x, 1)->glyph, U'-') << x;
        EXPECT_EQ(depth_at(x, 2), 3.0f - 0.5f * static_cast<float>(x)) << x;
    }
    EXPECT_EQ(*buffer.cell(5, 1), BLANK);
}

TEST_F(SpikeLine, StrictDepthTestKeepsThePointUnderItsFirstPixel) {
    // The point at (3.2, 4.3) and depth 2 is drawn as a solid pixel (3, 4); its spike starts
    // on the same pixel at the same depth.
    const Rgb point{200, 70, 18};
    depth_at(3, 4) = 2.0f;
    buffer.set_pixel_solid(3, 4, point);
    spike({3.2f, 4.3f, 2.0f}, {7.2f, 4.3f, 1.0f});
    EXPECT_EQ(*buffer.cell(3, 2), (Cell{FULL_BLOCK, point, {0, 0, 0}}));
    EXPECT_EQ(buffer.cell(4, 2)->glyph, U'-');
    EXPECT_EQ(depth_at(3, 4), 2.0f);
    EXPECT_EQ(depth_at(4, 4), 1.75f);
}

TEST_F(SpikeLine, HiddenBehindNearerPixels) {
    std::fill(depth.begin(), depth.end(), 1.5f);
    spike({0.0f, 1.0f, 3.0f}, {8.0f, 1.0f, 1.0f}); // nearer than 1.5 from x = 7 on
    for (std::size_t x = 0; x < WIDTH; ++x) {
        const bool in_front = x >= 7 && x <= 8;
        EXPECT_EQ(buffer.cell(x, 0)->glyph, in_front ? U'-' : U' ') << x;
    }
}

TEST_F(SpikeLine, OffScreenPixelsAreWalkedButNotDrawn) {
    // From (-4, 6) to (4, -2): the colour at the first pixel on screen is the halfway colour.
    spike({-4.0f, 6.0f, 1.0f}, {4.0f, -2.0f, 1.0f});
    EXPECT_EQ(pixel(buffer, 0, 2), (Rgb{188, 120, 51}));
    EXPECT_EQ(buffer.cell(0, 1)->glyph, U'/');
    EXPECT_EQ(pixel(buffer, 2, 0), (Rgb{221, 160, 71}));
    std::size_t drawn = 0;
    for (const Cell& cell : buffer.cells())
        drawn += cell == BLANK ? 0 : 1;
    EXPECT_EQ(drawn, 3U); // the pixels (0, 2), (1, 1) and (2, 0)
}

TEST_F(SpikeLine, FarEndsAreClampedToOneScreenBeyondTheEdges) {
    struct Case {
        SpikeEnd from;
        SpikeEnd to;
        std::size_t x; // a pixel on row 3 to look at
        Rgb colour;
    };
    const Case cases[] = {
        // x1 = 2W = 20: 20 steps, pixel 9 at u = 0.45
        {{0.0f, 3.0f, 1.0f}, {1e30f, 3.0f, 1.0f}, 9, {181, 112, 47}},
        {{0.0f, 3.0f, 1.0f}, {INF, 3.0f, 1.0f}, 0, {0, 0, 0}}, // not finite: no spike
        {{0.0f, 3.0f, 1.0f}, {5.0f, NOT_A_NUMBER, 1.0f}, 0, {0, 0, 0}},
        // x0 = -W = -10, x1 = 9: 19 steps, pixel 0 at u = 10 / 19
        {{-1e30f, 3.0f, 1.0f}, {9.0f, 3.0f, 1.0f}, 0, {191, 124, 53}},
    };
    for (const Case& c : cases) {
        SetUp();
        buffer.clear();
        std::fill(depth.begin(), depth.end(), INF);
        spike(c.from, c.to);
        EXPECT_EQ(pixel(buffer, c.x, 3), c.colour) << c.to.x << ", " << c.to.y;
    }
}

TEST(SpikeBall, NoSpikesWithoutAPulse) {
    SpikeBallState state;
    CellBuffer buffer(200, 60);
    bool front_point_seen = false;
    for (int n = 0; n < 30; ++n) {
        const float t = 52.0f + static_cast<float>(n) / 60.0f;
        buffer.clear();
        draw(state, buffer, SyncValues{0.0f, 0.5f, 0.0f, SECTION}, t);
        std::size_t points = 0;
        for (const Cell& cell : buffer.cells()) {
            if (cell == BLANK) continue;
            ASSERT_EQ(cell.glyph, FULL_BLOCK) << t;
            ++points;
            if (cell.fg == Rgb{200, 70, 18}) front_point_seen = true;
        }
        EXPECT_GT(points, 0U);
        EXPECT_LE(points, SPIKE_BALL_VERTICES);
    }
    EXPECT_TRUE(front_point_seen); // the nearest point is always in front
}

TEST(SpikeBall, KickShootsSpikes) {
    SpikeBallState state;
    CellBuffer buffer(200, 60);
    draw(state, buffer, SyncValues{1.0f, 0.5f, 0.0f, SECTION}, 54.857143f);
    std::size_t spikes = 0;
    for (const Cell& cell : buffer.cells()) {
        const char32_t g = cell.glyph;
        if (g == U'|' || g == U'-' || g == U'/' || g == U'\\') ++spikes;
    }
    EXPECT_GT(spikes, SPIKE_BALL_VERTICES);
}

TEST(SpikeBall, SizeChangeDrawsAsIfStartedAtTheNewSize) {
    // Six frames at each size, from just before a kick on, with the song's own pulses; a
    // state that drew every frame at one size gives the picture to expect.
    constexpr std::size_t PER_SIZE = 6;
    const std::pair<std::size_t, std::size_t> sizes[] = {{84, 20}, {200, 60}, {84, 20}, {91, 20}};
    SpikeBallState resized;
    CellBuffer buffer;
    for (std::size_t phase = 0; phase < std::size(sizes); ++phase) {
        const auto [w, h] = sizes[phase];
        buffer.resize(w, h);
        SpikeBallState fresh;
        CellBuffer fresh_buffer(w, h);
        for (std::size_t n = 0; n < (phase + 1) * PER_SIZE; ++n) {
            const float t = 54.8f + static_cast<float>(n) / 60.0f;
            const SyncValues sync = sync_values(t);
            fresh_buffer.clear();
            draw(fresh, fresh_buffer, sync, t);
            if (n < phase * PER_SIZE) continue;
            buffer.clear();
            draw(resized, buffer, sync, t);
            EXPECT_TRUE(same_picture(buffer, fresh_buffer)) << w << "x" << h << " at " << t;
        }
    }
}

TEST(SpikeBall, SectionBeyondTheSongIsAnInternalError) {
    SpikeBallState state;
    CellBuffer buffer(84, 20);
    EXPECT_THROW(draw(state, buffer, SyncValues{0.0f, 0.0f, 0.0f, 6}, 52.0f), InternalError);
}

} // namespace
} // namespace termdemo
