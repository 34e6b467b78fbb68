#include "scenes/starfield.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace termdemo {
namespace {

constexpr SyncValues QUIET{.pulse = 0.0f, .wave2 = 0.0f, .wave8 = 0.0f, .section = 1};

// A field whose stars all lie off screen (they project left of and above the raster), so a
// test sees only the stars it places.
StarfieldState empty_field() {
    StarfieldState state;
    state.stars.fill(Star{-1.0f, -1.0f, 0.5f});
    return state;
}

// The cells a frame changed, with their positions.
struct DrawnCell {
    std::size_t x;
    std::size_t y;
    Cell cell;
};
std::vector<DrawnCell> drawn_cells(const CellBuffer& buffer) {
    std::vector<DrawnCell> drawn;
    for (std::size_t y = 0; y < buffer.height(); ++y) {
        for (std::size_t x = 0; x < buffer.width(); ++x) {
            if (*buffer.cell(x, y) != BLANK) drawn.push_back({x, y, *buffer.cell(x, y)});
        }
    }
    return drawn;
}

TEST(Starfield, InitialFieldComesFromTheSeed) {
    const StarfieldState state;
    EXPECT_FALSE(state.last_time.has_value());
    EXPECT_FLOAT_EQ(state.stars[0].x, 0.07050776f);
    EXPECT_FLOAT_EQ(state.stars[0].y, -0.45850754f);
    EXPECT_FLOAT_EQ(state.stars[0].z, 0.20550926f);
    EXPECT_FLOAT_EQ(state.stars[1].x, -0.90940899f);
    EXPECT_FLOAT_EQ(state.stars[1].y, -0.41165751f);
    EXPECT_FLOAT_EQ(state.stars[1].z, 0.85894060f);
    for (const Star& star : state.stars) {
        EXPECT_TRUE(star.x >= -1.0f && star.x < 1.0f);
        EXPECT_TRUE(star.y >= -1.0f && star.y < 1.0f);
        EXPECT_TRUE(star.z >= 0.08f && star.z <= 1.0f);
    }

    // The generator continues where the 320 stars left it: 960 unit floats after the seed.
    WyRand rng{STARFIELD_SEED};
    for (int i = 0; i < 960; ++i)
        (void)rng.next_unit();
    EXPECT_EQ(state.rng.state, rng.state);
}

TEST(Starfield, TimeStepIsZeroFirstThenLimitedAndNeverBackwards) {
    struct Case {
        const char* name;
        std::optional<float> previous; // time of the frame before, if any
        float t;
        float expected_dt;
    };
    const Case cases[] = {
        {"first frame", std::nullopt, 5.0f, 0.0f},
        {"one frame later", 5.0f, 5.05f, 5.05f - 5.0f},
        {"two seconds later", 3.0f, 5.0f, 0.1f},
        {"backwards", 6.0f, 5.0f, 0.0f},
    };
    const float w = 0.5f;
    for (const Case& c : cases) {
        StarfieldState state;
        state.last_time = c.previous;
        const float z0 = state.stars[0].z;
        CellBuffer buffer(84, 20);
        draw(state, buffer, {.pulse = 0.0f, .wave2 = w, .wave8 = 0.0f, .section = 1}, c.t);
        EXPECT_EQ(state.last_time, c.t) << c.name;
        EXPECT_EQ(state.stars[0].z, z0 - (0.5f * w + 0.06f) * c.expected_dt) << c.name;
    }
}

TEST(Starfield, EmptyBufferDrawsNothingButStarsMove) {
    for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{0, 20}, {84, 0}}) {
        StarfieldState state;
        state.last_time = 1.0f;
        const float z0 = state.stars[0].z;
        CellBuffer buffer(width, height);
        draw(state, buffer, QUIET, 1.05f);
        EXPECT_EQ(state.last_time, 1.05f);
        EXPECT_LT(state.stars[0].z, z0);
    }
}

TEST(Starfield, StarReachingTheNearLimitIsRebornFarAway) {
    StarfieldState state = empty_field();
    state.stars[3] = {0.25f, 0.25f, 0.08f};      // on the limit (0.07999999821186066)
    state.stars[5] = {0.25f, 0.25f, 0.0800001f}; // just above it: stays and is drawn
    state.stars[7] = {0.25f, 0.25f, 0.05f};      // below it
    WyRand rng = state.rng;
    CellBuffer buffer(84, 20);
    draw(state, buffer, QUIET, 0.0f); // the first frame moves nothing

    // Rebirths draw x then y, in star order.
    for (const std::size_t i : {3, 7}) {
        const float a = rng.next_unit();
        const float b = rng.next_unit();
        EXPECT_EQ(state.stars[i].x, 2.0f * a - 1.0f) << i;
        EXPECT_EQ(state.stars[i].y, 2.0f * b - 1.0f) << i;
        EXPECT_EQ(state.stars[i].z, 1.0f) << i;
    }
    EXPECT_EQ(state.rng.state, rng.state);
    EXPECT_EQ(state.stars[5].z, 0.0800001f);
}

TEST(Starfield, StarOnTheAxisProjectsToTheCentreAtAnyDepth) {
    struct Case {
        std::size_t width, height;
        float z;
        float pulse;
    };
    const Case cases[] = {
        {84, 20, 1.0f, 0.0f}, {84, 20, 0.3f, 0.0f},  {84, 20, 0.09f, 0.6f},
        {85, 21, 0.5f, 0.0f}, {200, 60, 0.7f, 0.3f},
    };
    for (const Case& c : cases) {
        StarfieldState state = empty_field();
        state.stars[0] = {0.0f, 0.0f, c.z};
        CellBuffer buffer(c.width, c.height);
        draw(state, buffer, {.pulse = c.pulse, .wave2 = 0.0f, .wave8 = 0.0f, .section = 1}, 0.0f);

        // Pixel column W / 2 (truncated), pixel row H: the top half of cell row H / 2 when H
        // is even, the bottom half when it is odd.
        const auto drawn = drawn_cells(buffer);
        ASSERT_EQ(drawn.size(), 1u) << c.width << "x" << c.height;
        EXPECT_EQ(drawn[0].x, c.width / 2);
        EXPECT_EQ(drawn[0].y, c.height / 2);
        EXPECT_EQ(drawn[0].cell.bg == Rgb{}, c.height % 2 == 0);
    }
}

TEST(Starfield, ColourGlyphAndWhiteningFollowDepthAndSection) {
    struct Case {
        const char* name;
        float z;
        std::uint8_t section;
        float pulse;
        char32_t glyph;
        Rgb fg;
        Rgb bg; // the star sits on the bottom pixel, so bg holds its unwhitened colour
    };
    const Case cases[] = {
        // Far: base (70, 30, 130) at level 0.15, no whitening.
        {"far", 1.0f, 1, 0.0f, U'\u2803', {10, 4, 19}, {10, 4, 19}},
        // Near the limit: base (120, 230, 255) at a level a hair below 1, so the channels
        // truncate one lower; whitened by almost 0.4.
        {"near", 0.0800001f, 1, 0.0f, U'\u28FF', {173, 239, 254}, {119, 229, 254}},
        // In section 0 the same star is dimmed to about 0.7: round(2.8) = 3.
        {"near, section 0", 0.0800001f, 0, 0.0f, U'\u28DB', {152, 198, 209}, {83, 160, 178}},
        // A kick lights the far star: 0.15 + 0.3.
        {"far, at a kick", 1.0f, 1, 1.0f, U'\u28C9', {31, 13, 58}, {31, 13, 58}},
    };
    for (const Case& c : cases) {
        StarfieldState state = empty_field();
        state.stars[0] = {0.0f, 0.0f, c.z};
        CellBuffer buffer(84, 21); // the centre lies on pixel row 21, a bottom half
        draw(state, buffer, {.pulse = c.pulse, .wave2 = 0.0f, .wave8 = 0.0f, .section = c.section},
             0.0f);
        const Cell& cell = *buffer.cell(42, 10);
        EXPECT_EQ(cell.glyph, c.glyph) << c.name;
        EXPECT_EQ(cell.fg, c.fg) << c.name;
        EXPECT_EQ(cell.bg, c.bg) << c.name;
    }
}

TEST(Starfield, KickWarpPullsTheFieldInAndLetsItOut) {
    // A star halfway to the right edge, far away: its column at rest is 42 + 0.5 * 42 * 0.9.
    const auto column_at = [](float pulse) {
        StarfieldState state = empty_field();
        state.stars[0] = {0.5f, 0.0f, 1.0f};
        CellBuffer buffer(84, 20);
        draw(state, buffer, {.pulse = pulse, .wave2 = 0.0f, .wave8 = 0.0f, .section = 1}, 0.0f);
        const auto drawn = drawn_cells(buffer);
        return drawn.size() == 1 ? drawn[0].x : std::size_t{0};
    };
    const std::size_t rest = column_at(0.0f);
    EXPECT_EQ(rest, 60u);
    EXPECT_EQ(column_at(1.0f), rest);  // right at the hit
    EXPECT_EQ(column_at(0.01f), rest); // settled
    EXPECT_LT(column_at(0.7f), rest);  // contracted towards the centre
    EXPECT_GT(column_at(0.15f), rest); // spread beyond rest
}

TEST(Starfield, NearerStarsAreDrawnOverFartherOnes) {
    // Two stars on the axis land on the same pixel; whichever index each has, the near one
    // shows. A third on the other half of the cell keeps its colour in the background.
    for (const bool near_first : {true, false}) {
        StarfieldState state = empty_field();
        const Star near{0.0f, 0.0f, 0.1f};
        const Star far{0.0f, 0.0f, 0.9f};
        state.stars[10] = near_first ? near : far;
        state.stars[11] = near_first ? far : near;
        CellBuffer buffer(84, 20);
        draw(state, buffer, QUIET, 0.0f);
        const Cell drawn = *buffer.cell(42, 10);

        StarfieldState alone = empty_field();
        alone.stars[0] = near;
        CellBuffer expected(84, 20);
        draw(alone, expected, QUIET, 0.0f);
        EXPECT_EQ(drawn, *expected.cell(42, 10)) << near_first;
    }
}

TEST(Starfield, FarStarOnTheBottomHalfStaysBehindANearOneOnTheTop) {
    // Pixel rows 20 (top) and 21 (bottom) of cell row 10: a star at height y and depth z
    // lands on pixel row (y / z) * 20 * 0.9 + 20.
    StarfieldState state = empty_field();
    state.stars[0] = {0.0f, 0.0f, 0.1f};  // near, on pixel row 20
    state.stars[1] = {0.0f, 0.07f, 0.9f}; // far, on pixel row 21.4
    CellBuffer buffer(84, 20);
    draw(state, buffer, QUIET, 0.0f);
    const Cell& cell = *buffer.cell(42, 10);
    EXPECT_EQ(cell.glyph, U'\u28FF'); // the near star's glyph
    EXPECT_NE(cell.bg, Rgb{});        // the far star's colour below
    EXPECT_GT(cell.fg.g, cell.bg.g);  // the near star is brighter
}

} // namespace
} // namespace termdemo
