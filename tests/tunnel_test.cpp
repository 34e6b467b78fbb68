/*
 * Checks the tunnel scene against ReferenceTunnel, a direct per-pixel evaluation of the same
 * formulas, cell for cell over many times, buffer sizes and sync values, strong and near-threshold
 * pulses included. Both keep travel and last_time across frames, so each test drives the scene and
 * the reference with the same sequence of calls and compares travel as well. Other tests pin the
 * base colour at given times, the blank pixel on the tunnel axis, and how travel grows with a
 * clamped time step, also on an empty buffer.
 */
#include "scenes/tunnel.hpp"

#include "core/exact_math.hpp"
#include "core/numeric.hpp"
#include "support/frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

namespace termdemo {
namespace {

// The tunnel evaluated the plain way, as a guard of the scene's exactness: every pixel in
// order with set_pixel, then the upper pixel's glyph and lift through cell_mut.
struct ReferenceTunnel {
    std::optional<float> last_time;
    float travel = 0.0f;

    // std::round rounds halves away from zero before byte(), so 63.5 becomes 64.
    static std::uint8_t rounded(float v) { return byte(std::round(v)); }

    void draw(CellBuffer& buffer, const SyncValues& sync, float t) {
        float dt = 0.0f;
        // The step is clamped to [0, 0.1]: a jump back gives 0, a two-second gap gives 0.1, and
        // the first frame moves nothing.
        if (last_time) dt = clamp(t - *last_time, 0.0f, 0.1f);
        last_time = t;
        const float p = sync.pulse;
        const float w = sync.wave2;
        // Travel advances before the empty-buffer return, so a zero-sized buffer still moves the
        // tunnel.
        travel = travel + (5.0f * w + 1.2f) * dt;
        const std::size_t W = buffer.width();
        // Two pixel rows per cell, so a 20-row buffer has 40 pixel rows.
        const std::size_t PH = 2 * buffer.height();
        if (W == 0 || PH == 0) return;

        const float a = p * static_cast<float>(W) * 0.08f;
        const float s = exact_sin(0.7f * t);
        const float c = exact_cos(0.7f * t);
        // The centre swings on an ellipse of radius a, half as tall as wide; with no pulse it is
        // (W/2, PH/2), pixel (42, 20) on an 84 by 20 buffer.
        const float cx = c * a + 0.5f * static_cast<float>(W);
        const float cy = 0.5f * (a * s) + 0.5f * static_cast<float>(PH);
        const float R = std::sqrt(cx * cx + cy * cy);
        // k ramps from 0 at t = 0 to 1 at t = 70, moving the base from (40, 70, 160) to (200, 90,
        // 30).
        const float k = clamp(t / 70.0f, 0.0f, 1.0f);
        const std::uint8_t R0 = rounded(160.0f * k + 40.0f);
        const std::uint8_t G0 = rounded(20.0f * k + 70.0f);
        const std::uint8_t B0 = rounded(-130.0f * k + 160.0f);
        // The shock ring's depth: 1.6 with no pulse, 0 on a full one.
        const float q0 = (1.0f - p) * 1.6f;
        const float b = 0.4f * w + 0.6f;
        const float spin = 0.4f * t;
        const float m = std::min(1.0f, 0.5f * p);
        const char32_t shades[] = {U'\u00B7', U'\u2591', U'\u2592', U'\u2593', U'\u2588'};

        for (std::size_t y = 0; y < PH; ++y) {
            const float dy = static_cast<float>(y) - cy;
            for (std::size_t x = 0; x < W; ++x) {
                const float dx = static_cast<float>(x) - cx;
                const float d = std::sqrt(dx * dx + dy * dy);
                // Pixels within half a pixel of the centre are left unset, which also keeps R / d
                // finite.
                if (d < 0.5f) continue;
                const float z = R / d;
                const float rings = 0.5f * exact_sin(1.4f * (travel + z)) + 0.5f;
                float i = (1.0f - 0.7f * std::min(1.0f, d / R)) * rings;
                if (p > 0.01f) {
                    const float e = std::fabs(z - q0);
                    // Depths within 0.35 of q0 are lit up linearly, by up to 1.2 times the pulse
                    // at the ring itself.
                    if (e < 0.35f) i = std::min(1.0f, i + (1.0f - e / 0.35f) * p * 1.2f);
                }
                i = i * b;
                const float lobes = 0.25f * exact_sin(3.0f * (exact_atan2(dy, dx) + spin)) + 0.75f;
                const float v = lobes * i;
                // Faint pixels below 0.06 stay unset, leaving black.
                if (v < 0.06f) continue;
                const float vc = std::min(1.0f, v);
                // Each channel blends from a dark floor of (8, 10, 24) up to the base colour by
                // vc.
                float red = rounded((static_cast<float>(R0) - 8.0f) * vc + 8.0f);
                float green = rounded((static_cast<float>(G0) - 10.0f) * vc + 10.0f);
                float blue = rounded((static_cast<float>(B0) - 24.0f) * vc + 24.0f);
                // The warm flash pulls towards (255, 240, 220) by m = min(1, p / 2).
                if (p > 0.01f) {
                    red = rounded((255.0f - red) * m + red);
                    green = rounded((240.0f - green) * m + green);
                    blue = rounded((220.0f - blue) * m + blue);
                }
                buffer.set_pixel(x, y,
                                 {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                  static_cast<std::uint8_t>(blue)});
                // Only even rows, the upper pixel of a cell, change the glyph; this runs after
                // set_pixel so the lift reads the colour just written. vc = 0.5 gives shade index
                // 2, U+2592.
                if (y % 2 == 0) {
                    Cell& cell = *buffer.cell_mut(x, y / 2);
                    cell.glyph = shades[static_cast<std::size_t>(std::round(4.0f * vc))];
                    const float l = std::min(1.0f, 0.3f * v);
                    const auto lift = [l](std::uint8_t ch) {
                        const float f = static_cast<float>(ch);
                        return rounded((255.0f - f) * l + f);
                    };
                    cell.fg = {lift(cell.fg.r), lift(cell.fg.g), lift(cell.fg.b)};
                }
            }
        }
    }
};

bool is_shade(char32_t glyph) {
    return glyph == U'\u00B7' || (glyph >= U'\u2591' && glyph <= U'\u2593') || glyph == FULL_BLOCK;
}

TEST(Tunnel, MatchesThePlainEvaluationCellForCell) {
    // Frames across the scene with the song's own sync values (kicks with their shock ring and
    // warm flash, quiet frames between), a jump back, and sizes that change between frames.
    const std::pair<std::size_t, std::size_t> sizes[] = {{84, 20}, {200, 60}, {1, 1},    {123, 37},
                                                         {5, 1},   {84, 20},  {400, 120}};
    std::vector<float> times;
    for (float t = BEAT_56_TIME; t < BEAT_96_TIME; t += 0.43f)
        times.push_back(t);
    times.push_back(30.0f);
    times.push_back(30.0f + 1.0f / 60);
    times.push_back(41.14f);

    TunnelState state;
    ReferenceTunnel reference;
    std::size_t shaded_over_black = 0;
    std::size_t half_blocks = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        // Sizes cycle every seven frames, so the state carries across size changes.
        const auto [width, height] = sizes[i % std::size(sizes)];
        const float t = times[i];
        const SyncValues sync = sync_values(t);
        CellBuffer actual(width, height);
        CellBuffer expected(width, height);
        draw(state, actual, sync, t);
        reference.draw(expected, sync, t);
        // Travel must match bit for bit, not just approximately.
        EXPECT_EQ(state.travel, reference.travel) << "t = " << t;
        EXPECT_TRUE(test::same_frame(actual, expected)) << "t = " << t;
        for (const Cell& cell : actual.cells()) {
            // Booleans add as 0 or 1.
            shaded_over_black += is_shade(cell.glyph) && cell.bg == Rgb{};
            half_blocks += cell.glyph == UPPER_HALF_BLOCK;
        }
    }
    // The comparison covered cells with both pixels drawn and cells with only the upper one.
    EXPECT_GT(shaded_over_black, 0u);
    EXPECT_GT(half_blocks, 0u);
}

TEST(Tunnel, KickFramesMatchThePlainEvaluation) {
    // Strong pulses swing the axis furthest and lay the widest shock ring and warm flash.
    TunnelState state;
    ReferenceTunnel reference;
    // Pulses 0.011 and 0.009 sit on either side of the 0.01 threshold for the shock ring and warm
    // flash.
    for (const auto& [t, pulse] : {std::pair{24.0f, 1.0f},
                                   {27.3f, 0.77f},
                                   {33.9f, 0.43f},
                                   {36.2f, 0.011f},
                                   {39.5f, 0.009f}}) {
        const SyncValues sync{.pulse = pulse, .wave2 = 0.7f, .wave8 = 0.0f, .section = 2};
        CellBuffer actual(400, 120);
        CellBuffer expected(400, 120);
        draw(state, actual, sync, t);
        reference.draw(expected, sync, t);
        EXPECT_TRUE(test::same_frame(actual, expected)) << "t = " << t;
    }
}

TEST(Tunnel, BaseColourFollowsTheTrackTime) {
    struct Case {
        float t;
        Rgb colour;
    };
    const Case cases[] = {
        {0.0f, {40, 70, 160}},         {BEAT_56_TIME, {95, 77, 115}}, // the scene's start
        {BEAT_96_TIME, {134, 82, 84}},                                // its end
        {70.0f, {200, 90, 30}},        {90.0f, {200, 90, 30}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tunnel_base_colour(c.t), c.colour) << c.t;
}

TEST(Tunnel, PixelOnTheAxisStaysBlank) {
    // Without a pulse the axis is pixel (42, 20): the upper half of cell (42, 10) stays black
    // while the pixels around it are lit.
    TunnelState state;
    CellBuffer buffer(84, 20);
    // With wave2 at 1 the brightness factor b is exactly 1.
    draw(state, buffer, {.pulse = 0.0f, .wave2 = 1.0f, .wave8 = 0.0f, .section = 2}, 30.0f);
    const Cell& centre = *buffer.cell(42, 10);
    // Pixel (42, 20) is skipped as the centre, so only the lower pixel sets the cell and no shade
    // replaces its half block.
    EXPECT_EQ(centre.glyph, UPPER_HALF_BLOCK);
    EXPECT_EQ(centre.fg, Rgb{});
    EXPECT_NE(centre.bg, Rgb{});
    EXPECT_NE(buffer.cell(41, 10)->fg, Rgb{});
    EXPECT_NE(buffer.cell(43, 10)->fg, Rgb{});
}

TEST(Tunnel, TravelAdvancesByTheLimitedTimeStep) {
    struct Case {
        const char* name;
        std::optional<float> previous;
        float t;
        float expected_dt;
    };
    const Case cases[] = {
        {"first frame", std::nullopt, 30.0f, 0.0f},
        {"one frame later", 30.0f, 30.05f, 30.05f - 30.0f},
        {"two seconds later", 28.0f, 30.0f, 0.1f},
        {"backwards", 31.0f, 30.0f, 0.0f},
    };
    const float w = 0.5f;
    for (const Case& c : cases) {
        for (const std::size_t width : {84, 0}) { // an empty buffer still moves
            TunnelState state;
            state.last_time = c.previous;
            state.travel = 3.0f;
            CellBuffer buffer(width, 20);
            draw(state, buffer, {.pulse = 0.0f, .wave2 = w, .wave8 = 0.0f, .section = 2}, c.t);
            // With w = 0.5 the speed is 3.7, so two seconds later travel is 3 + 3.7 × 0.1 = 3.37.
            EXPECT_EQ(state.travel, 3.0f + (5.0f * w + 1.2f) * c.expected_dt) << c.name;
            EXPECT_EQ(state.last_time, c.t) << c.name;
        }
    }
}

} // namespace
} // namespace termdemo
