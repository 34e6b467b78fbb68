#include "scenes/lorenz.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace termdemo {
namespace {

Rgb pixel(const CellBuffer& buffer, std::size_t x, std::size_t py) {
    const Cell& cell = *buffer.cell(x, py / 2);
    return py % 2 == 0 ? cell.fg : cell.bg;
}

TEST(Lorenz, StartsWithFullTrailsAfterThePreRun) {
    const auto state = std::make_unique<LorenzState>();
    for (const Attractor& a : state->attractors) {
        EXPECT_EQ(a.head, 0U); // 1800 steps wrap the 600 slots exactly three times
        const LorenzPoint& newest = a.trail_point(LORENZ_TRAIL_LENGTH - 1);
        EXPECT_EQ(newest.x, a.x);
        EXPECT_EQ(newest.y, a.y);
        EXPECT_EQ(newest.z, a.z);
    }
    EXPECT_EQ(state->attractors[0].rho, 28.0f);
    EXPECT_EQ(state->attractors[1].brightness, 0.7f);
    EXPECT_EQ(state->attractors[2].rho, 25.0f);
}

TEST(Lorenz, EulerStepUsesTheOldPositionForAllThreeValues) {
    Attractor a({0.1f, 0.0f, 0.0f}, 28.0f, 1.0f);
    a.step();
    EXPECT_EQ(a.x, 0.0949999988f); // ((0 - 0.1) * 10) * 0.005 + 0.1
    EXPECT_EQ(a.y, 0.0139999995f); // from the old x, 0.1, not the new 0.095
    EXPECT_EQ(a.z, 0.0f);
    EXPECT_EQ(a.head, 1U);
    EXPECT_EQ(a.trail[0].x, a.x);
}

TEST(Lorenz, EmptyBufferStillAdvancesEightStepsPerFrame) {
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{0, 20}, {84, 0}}) {
        auto state = std::make_unique<LorenzState>();
        auto expected = std::make_unique<LorenzState>();
        for (Attractor& a : expected->attractors) {
            for (int n = 0; n < 16; ++n)
                a.step();
        }
        CellBuffer buffer(w, h);
        draw(*state, buffer, SyncValues{}, 41.2f);
        draw(*state, buffer, SyncValues{}, 41.2f); // the same time: still 8 more steps
        for (std::size_t i = 0; i < LORENZ_ATTRACTORS; ++i) {
            const Attractor& a = state->attractors[i];
            const Attractor& b = expected->attractors[i];
            EXPECT_EQ(a.head, 16U);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.z, b.z);
        }
    }
}

// A 120 x 30 screen (120 x 60 pixels) at t = 0 with w = 0: the scale is 1 and the view does
// not turn, so a trail point (x, y, z) shows at pixel (x + 60, (z - 25) / 2 + 30). Every
// system starts parked at (0, 0, -100), whose steps stay on the z axis far above the screen;
// a system moved to the origin, a fixed point, adds its new points at pixel (60, 17.5).
class LorenzTrails : public ::testing::Test {
  protected:
    static constexpr std::size_t WIDTH = 120;
    static constexpr std::size_t HEIGHT = 30;
    static constexpr LorenzPoint PARKED{0.0f, 0.0f, -100.0f};

    void SetUp() override {
        for (Attractor& a : state->attractors) {
            a.x = PARKED.x;
            a.y = PARKED.y;
            a.z = PARKED.z;
            a.trail.fill(PARKED);
        }
    }

    // Puts the point that the next frame draws as the i-th oldest of attractor a at the
    // screen position (sx, sy).
    void place(std::size_t a, std::size_t i, float sx, float sy) {
        Attractor& attractor = state->attractors[a];
        const std::size_t head = (attractor.head + LORENZ_STEPS_PER_FRAME) % LORENZ_TRAIL_LENGTH;
        attractor.trail[(head + i) % LORENZ_TRAIL_LENGTH] = {sx - 60.0f, 0.0f,
                                                             (sy - 30.0f) * 2.0f + 25.0f};
    }

    CellBuffer frame(float pulse = 0.0f) {
        CellBuffer buffer(WIDTH, HEIGHT);
        draw(*state, buffer, SyncValues{pulse, 0.0f, 0.0f, 3}, 0.0f);
        return buffer;
    }

    std::unique_ptr<LorenzState> state = std::make_unique<LorenzState>();
};

TEST_F(LorenzTrails, ColourRisesWithAgeBrightnessAndPulse) {
    struct Case {
        std::size_t attractor;
        std::size_t index; // 0 = the oldest, 599 = the newest
        float pulse;
        Rgb colour;
    };
    const Case cases[] = {
        {0, 0, 0.0f, {119, 73, 31}},    // v = 0.3
        {0, 599, 0.0f, {255, 200, 90}}, // v = 0.9988
        {0, 0, 1.0f, {177, 127, 56}},   // the pulse adds 0.3
        {0, 599, 1.0f, {255, 200, 90}}, // v capped at 1
        {1, 0, 0.0f, {101, 56, 24}},    {1, 599, 1.0f, {237, 183, 82}}, {2, 0, 0.0f, {89, 45, 19}},
        {2, 599, 1.0f, {187, 136, 61}}, // attractor 2 stays at v = 0.65 even on a kick
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.index == LORENZ_TRAIL_LENGTH - 1) {
            Attractor& a = state->attractors[c.attractor];
            a.x = a.y = a.z = 0.0f;
        } else {
            place(c.attractor, c.index, 60.0f, 17.0f);
        }
        EXPECT_EQ(pixel(frame(c.pulse), 60, 17), c.colour)
            << "attractor " << c.attractor << ", point " << c.index << ", pulse " << c.pulse;
    }
}

TEST_F(LorenzTrails, BrighterTrailsAndNewerPointsLieOnTop) {
    place(0, 10, 20.0f, 40.0f);
    place(1, 500, 20.0f, 40.0f);
    place(2, 591, 20.0f, 40.0f); // the newest that a frame's steps leave in place
    place(1, 0, 90.0f, 50.0f);
    place(1, 1, 90.0f, 50.0f);
    const CellBuffer buffer = frame();
    EXPECT_EQ(pixel(buffer, 20, 40), (Rgb{121, 75, 32})); // attractor 0, drawn last
    EXPECT_EQ(pixel(buffer, 90, 50), (Rgb{101, 56, 24})); // point 1 over point 0
}

TEST_F(LorenzTrails, PointsLeftOfOrAboveTheScreenAreSkipped) {
    const CellBuffer glow = frame();
    // Truncated, each of these would land on row or column 0.
    place(0, 0, -0.5f, 10.0f);
    place(0, 1, 10.0f, -0.5f);
    place(1, 0, -0.001f, -0.001f);
    // Past the right and bottom edges.
    place(2, 0, 120.0f, 10.0f);
    place(2, 1, 10.0f, 60.0f);
    const CellBuffer buffer = frame();
    EXPECT_TRUE(std::equal(buffer.cells().begin(), buffer.cells().end(), glow.cells().begin()));
    // The last column and row are on screen.
    place(0, 0, 119.9f, 59.9f);
    EXPECT_EQ(pixel(frame(), 119, 59), (Rgb{119, 73, 31}));
}

TEST_F(LorenzTrails, GlowFadesFromTheCentreToTheCorners) {
    const CellBuffer buffer = frame();
    EXPECT_EQ(pixel(buffer, 60, 30), (Rgb{30, 9, 3}));
    EXPECT_EQ(pixel(buffer, 0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixel(buffer, 119, 59), (Rgb{1, 0, 0}));
    EXPECT_EQ(pixel(buffer, 60, 0), (Rgb{17, 5, 2})); // d = 30 / 67.08: v = 0.276
    for (const Cell& cell : buffer.cells())
        ASSERT_EQ(cell.glyph, UPPER_HALF_BLOCK);
}

} // namespace
} // namespace termdemo
