/*
 * Checks the plasma scene's draw against a reference that evaluates every pixel from scratch, and
 * pins down the state it keeps. That state is a scale that jumps with the pulse and relaxes by the
 * clamped time step, the last frame's time, and the row, column and diagonal term buffers.
 * PlasmaState carries from frame to frame, so the reference must be given the same sequence of
 * times for its scale to stay equal. Frames are compared whole with test::same_frame, and the
 * glyph counts confirm that each of the three levels was compared at least once.
 */
#include "scenes/plasma.hpp"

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

// The plasma evaluated the plain way, as a guard of the scene's exactness: every pixel's field
// from scratch with its four sines, the colour pass through set_pixel, then the glyph pass
// through cell_mut with the field evaluated again.
struct ReferencePlasma {
    // Empty before the first frame, so the first frame's time step is 0 and no decay applies.
    std::optional<float> last_time;
    float scale = 1.0f;

    // Averages four sines and maps the result from [-1, 1] to [0, 1]; all four at 0 give 0.5. The
    // sum's nesting order fixes the float rounding the scene must match.
    static float raw(float x, float y, float m, float t) {
        const float a = exact_sin(y * 0.17f * m - 0.5f * t);
        const float b = exact_sin(x * 0.13f * m + 0.7f * t);
        const float c = exact_sin((y + x) * 0.09f * m + 0.35f * t);
        const float d = exact_sin(std::sqrt(x * x + y * y) * 0.11f * m - 0.8f * t);
        return clamp(((d + (c + (b + a))) * 0.25f) * 0.5f + 0.5f, 0.0f, 1.0f);
    }

    void draw(CellBuffer& buffer, const SyncValues& sync, float t) {
        float dt = 0.0f;
        // A jump back in time gives dt 0, so there is no decay, and a long gap counts as at most
        // 0.1 s.
        if (last_time) dt = clamp(t - *last_time, 0.0f, 0.1f);
        last_time = t;
        const float p = sync.pulse;
        // Pulse 0 gives a target of 1.0, and pulse 1 gives 1.9.
        const float target = 0.9f * p + 1.0f;
        // dt 0 gives k 0, which leaves the scale unchanged.
        const float k = 1.0f - exact_exp(dt / -0.12f);
        const float smoothed = (target - scale) * k + scale;
        // The scale rises at once to the target but falls only by the exponential step. From 1.9
        // at pulse 0 with dt 0.05, k is 0.3407, so the scale becomes 1.9 - 0.9 * 0.3407 = 1.5933.
        scale = target > smoothed ? target : smoothed;
        // The scale and time are updated before this return, so an empty buffer still advances the
        // state.
        if (buffer.width() == 0 || buffer.height() == 0) return;

        const float offsets[] = {0.0f, 0.05f, 0.15f, 0.05f, 0.25f, 0.1f};
        const float offset = 0.15f * p + offsets[sync.section];
        const float mix = clamp(0.1f * sync.wave2 + 0.35f * p, 0.0f, 1.0f);
        const float m = scale;
        // Runs over twice the cell rows because each cell holds two pixel rows.
        for (std::size_t y = 0; y < 2 * buffer.height(); ++y) {
            for (std::size_t x = 0; x < buffer.width(); ++x) {
                const float v = clamp(
                    raw(static_cast<float>(x), static_cast<float>(y), m, t) + offset, 0.0f, 1.0f);
                float r, g, b;
                // The two halves of v's range use separate gradients, each reparametrised to u in
                // [0, 1].
                if (v < 0.5f) {
                    const float u = clamp(2.0f * v, 0.0f, 1.0f);
                    r = byte(std::round(180.0f * u + 40.0f));
                    g = byte(std::round(30.0f * u + 20.0f));
                    b = byte(std::round(60.0f * u + 120.0f));
                } else {
                    const float u = clamp((v - 0.5f) * 2.0f, 0.0f, 1.0f);
                    r = byte(std::round(35.0f * u + 220.0f));
                    g = byte(std::round(150.0f * u + 50.0f));
                    b = byte(std::round(-120.0f * u + 180.0f));
                }
                // Blends each channel towards (255, 200, 60) by mix.
                const Rgb colour{byte(std::round((255.0f - r) * mix + r)),
                                 byte(std::round((200.0f - g) * mix + g)),
                                 byte(std::round((60.0f - b) * mix + b))};
                buffer.set_pixel(x, y, colour);
            }
        }
        const char32_t glyphs[] = {U'\u2584', U'\u2588', U'\u2580'};
        for (std::size_t r = 0; r < buffer.height(); ++r) {
            for (std::size_t x = 0; x < buffer.width(); ++x) {
                // Cell row r's top pixel is pixel row 2r, and its field is evaluated again here
                // rather than reused.
                const float top = raw(static_cast<float>(x), static_cast<float>(2 * r), m, t);
                // top lies in [0, 1], so index is 0, 1 or 2. For example, top 0.4108 gives 0.82,
                // which rounds to 1, the full block.
                const auto index = static_cast<std::size_t>(std::round(2.0f * top));
                buffer.cell_mut(x, r)->glyph = glyphs[index];
            }
        }
    }
};

TEST(Plasma, MatchesThePlainEvaluationCellForCell) {
    // Frames across the scene with the song's own sync values, with kicks, a jump back and
    // sizes that change between frames (so the scene's per-frame terms are resized).
    const std::pair<std::size_t, std::size_t> sizes[] = {{84, 20}, {200, 60}, {1, 1},    {123, 37},
                                                         {5, 1},   {84, 20},  {400, 120}};
    std::vector<float> times;
    // Steps 0.37 s apart across the scene, so frames land at many beat phases.
    for (float t = BEAT_32_TIME; t < BEAT_56_TIME; t += 0.37f)
        times.push_back(t);
    times.push_back(15.0f);             // back in time: no decay
    times.push_back(15.0f + 1.0f / 60); // then on again
    times.push_back(23.99f);

    PlasmaState state;
    ReferencePlasma reference;
    std::size_t glyph_seen[3] = {};
    for (std::size_t i = 0; i < times.size(); ++i) {
        // The sizes cycle, so most consecutive frames differ in size and the scene's term buffers
        // must be resized.
        const auto [width, height] = sizes[i % std::size(sizes)];
        const float t = times[i];
        const SyncValues sync = sync_values(t);
        CellBuffer actual(width, height);
        CellBuffer expected(width, height);
        draw(state, actual, sync, t);
        reference.draw(expected, sync, t);
        // Compared exactly, not within a tolerance, since the reference repeats the scene's float
        // operations.
        EXPECT_EQ(state.scale, reference.scale) << "t = " << t;
        EXPECT_TRUE(test::same_frame(actual, expected)) << "t = " << t;
        for (const Cell& cell : actual.cells()) {
            glyph_seen[0] += cell.glyph == U'\u2584';
            glyph_seen[1] += cell.glyph == U'\u2588';
            glyph_seen[2] += cell.glyph == U'\u2580';
        }
    }
    // The comparison covered every glyph level.
    for (const std::size_t seen : glyph_seen)
        EXPECT_GT(seen, 0u);
}

TEST(Plasma, TopLeftPixelAtTheSceneStart) {
    // With scale 1, no pulse, no wave, in section 1: raw 0.4108, v 0.4608. (In the song a
    // kick falls on this instant, and the scene change's flash whitens the whole frame.)
    PlasmaState state;
    CellBuffer buffer(84, 20);
    draw(state, buffer, {.pulse = 0.0f, .wave2 = 0.0f, .wave8 = 0.0f, .section = 1}, BEAT_32_TIME);
    EXPECT_EQ(state.scale, 1.0f);
    // At section 1 with no pulse the offset is 0.05, so v = 0.4108 + 0.05 = 0.4608 and u = 0.9216.
    // That gives r = round(205.89) = 206, g = round(47.65) = 48 and b = round(175.30) = 175.
    EXPECT_EQ(buffer.cell(0, 0)->fg, (Rgb{206, 48, 175}));
    EXPECT_EQ(buffer.cell(0, 0)->glyph, FULL_BLOCK);
}

TEST(Plasma, ScaleJumpsWithTheBeatAndRelaxesByTheTimeStep) {
    struct Case {
        const char* name;
        std::optional<float> before_pulse; // a frame at t = 10 before, with this pulse
        float t;
        float pulse;
        float expected_scale;
    };
    // The second row is 1 s after a kick, where dt clamps to 0.1, giving 1 + 0.9 exp(-0.1 / 0.12)
    // = 1.3911.
    const Case cases[] = {
        {"first frame, quiet", std::nullopt, 10.0f, 0.0f, 1.0f},
        {"first frame, at a kick", std::nullopt, 10.0f, 1.0f, 1.9f},
        {"0.05 s after a kick", 1.0f, 10.05f, 0.0f, 1.5933172f}, // 1 + 0.9 exp(-0.05 / 0.12)
        {"1 s after a kick counts 0.1 s", 1.0f, 11.0f, 0.0f, 1.3911381f},
        {"backwards does not decay", 1.0f, 9.0f, 0.0f, 1.9f},
        {"backwards still rises to a kick", 0.0f, 9.0f, 1.0f, 1.9f},
        {"a weaker beat does not pull it down", 1.0f, 10.0f, 0.5f, 1.9f},
    };
    for (const Case& c : cases) {
        PlasmaState state;
        CellBuffer buffer(3, 2);
        if (c.before_pulse) {
            draw(state, buffer, {.pulse = *c.before_pulse, .wave2 = 0, .wave8 = 0, .section = 1},
                 10.0f);
        }
        draw(state, buffer, {.pulse = c.pulse, .wave2 = 0.0f, .wave8 = 0.0f, .section = 1}, c.t);
        // The expected scales are written to about eight significant digits, so they are compared
        // within 2e-6.
        EXPECT_NEAR(state.scale, c.expected_scale, 2e-6f) << c.name;
        EXPECT_EQ(state.last_time, c.t) << c.name;
    }
}

TEST(Plasma, EmptyBufferStillAdvancesTheState) {
    for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{0, 20}, {84, 0}}) {
        PlasmaState state;
        CellBuffer buffer(width, height);
        draw(state, buffer, {.pulse = 1.0f, .wave2 = 0.0f, .wave8 = 0.0f, .section = 1}, 14.0f);
        EXPECT_EQ(state.last_time, 14.0f);
        // A first frame at pulse 1 sets the scale straight to the target of 1.9.
        EXPECT_EQ(state.scale, 1.9f);
    }
}

// Unchanged data pointers across frames of one size show the term buffers are not reallocated.
TEST(Plasma, FramesAtOneSizeReuseTheirStorage) {
    PlasmaState state;
    CellBuffer buffer(200, 60);
    draw(state, buffer, sync_values(15.0f), 15.0f);
    const float* row = state.terms.by_row.data();
    const float* column = state.terms.by_column.data();
    const float* diagonal = state.terms.by_diagonal.data();
    for (const float t : {15.1f, 15.2f, 15.3f})
        draw(state, buffer, sync_values(t), t);
    EXPECT_EQ(state.terms.by_row.data(), row);
    EXPECT_EQ(state.terms.by_column.data(), column);
    EXPECT_EQ(state.terms.by_diagonal.data(), diagonal);
}

} // namespace
} // namespace termdemo
