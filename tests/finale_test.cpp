#include "scenes/finale.hpp"

#include "core/numeric.hpp"
#include "engine/buffer.hpp"
#include "music/score.hpp"
#include "support/finale_literal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace termdemo {
namespace {

using test::GlyphRows;
using test::GLYPHS;
using test::literal_frame;
using test::LiteralStats;

// Demo time lt seconds into the scene.
float scene_time(float lt) {
    return BEAT_192_TIME + lt;
}

SyncValues with_pulse(float pulse) {
    SyncValues sync;
    sync.pulse = pulse;
    return sync;
}

CellBuffer drawn(std::size_t width, std::size_t height, float pulse, float t) {
    FinaleState state;
    CellBuffer buffer(width, height);
    draw(state, buffer, with_pulse(pulse), t);
    return buffer;
}

// The cells the text fills, as (column, row) pairs.
std::set<std::pair<std::size_t, std::size_t>> text_cells(const CellBuffer& buffer) {
    std::set<std::pair<std::size_t, std::size_t>> cells;
    for (std::size_t y = 0; y < buffer.height(); ++y) {
        for (std::size_t x = 0; x < buffer.width(); ++x) {
            if (buffer.cell(x, y)->glyph == FULL_BLOCK) cells.insert({x, y});
        }
    }
    return cells;
}

TEST(Finale, MatchesLiteralEvaluation) {
    struct Size {
        std::size_t width;
        std::size_t height;
    };
    // Through the reveal, the scroll and past the end of the track, with glitching frames
    // right after kicks (step 800 is a kick) and forced strong pulses.
    const std::vector<float> times = {scene_time(0.0f),
                                      82.9f,
                                      83.5f,
                                      84.6f,
                                      step_time(800) + 0.01f,
                                      step_time(808) + 0.05f,
                                      86.5f,
                                      88.0f,
                                      90.1f,
                                      BEAT_216_TIME,
                                      97.3f,
                                      120.0f};
    const std::vector<Size> sizes = {{84, 20}, {100, 24}, {137, 30}, {300, 70}, {84, 22},
                                     {1, 1},   {5, 3},    {0, 20},   {84, 0}};
    FinaleState state; // one state for every frame: the scene must not carry anything over
    LiteralStats stats;
    for (const float pulse_override : {-1.0f, 1.0f, 0.3f}) {
        for (const Size size : sizes) {
            for (const float t : times) {
                const float pulse = pulse_override < 0.0f ? sync_values(t).pulse : pulse_override;
                CellBuffer expected(size.width, size.height);
                const std::uint64_t end_state = literal_frame(expected, pulse, t, stats);
                CellBuffer actual(size.width, size.height);
                draw(state, actual, with_pulse(pulse), t);

                const auto mismatch = std::mismatch(actual.cells().begin(), actual.cells().end(),
                                                    expected.cells().begin());
                ASSERT_EQ(mismatch.first, actual.cells().end())
                    << size.width << "x" << size.height << " t=" << t << " pulse=" << pulse
                    << ": first differing cell " << (mismatch.first - actual.cells().begin());
                if (size.width > 0 && size.height > 0) {
                    EXPECT_EQ(state.random.state, end_state) << "t=" << t;
                }
            }
        }
    }
    // The comparison covered glitches, including the field read left of column 0.
    EXPECT_GT(stats.glitched, 1000);
    EXPECT_GT(stats.left_of_screen, 0);
}

TEST(Finale, LayoutByWidth) {
    struct Case {
        std::size_t width;
        std::vector<std::u32string> lines;
        std::int64_t block_width;
        std::int64_t block_height;
    };
    const std::vector<Case> cases = {
        // The narrowest terminal: 14 characters fit a line.
        {84,
         {U"TERMINAL DEMO", U"CODE -", U"TOVRIK/HALSKEN", U"GREETZ - ALL", U"THE HUMANS",
          U"VORNHAM 2026"},
         83,
         45},
        // One pixel short of the widest text.
        {136,
         {U"TERMINAL DEMO", U"CODE - TOVRIK/HALSKEN", U"GREETZ - ALL THE", U"HUMANS",
          U"VORNHAM 2026"},
         125,
         37},
        {137,
         {U"TERMINAL DEMO", U"CODE - TOVRIK/HALSKEN", U"GREETZ - ALL THE HUMANS", U"VORNHAM 2026"},
         137,
         29},
        {400,
         {U"TERMINAL DEMO", U"CODE - TOVRIK/HALSKEN", U"GREETZ - ALL THE HUMANS", U"VORNHAM 2026"},
         137,
         29},
        // Narrower than any word: one word per line, none of them broken.
        {10,
         {U"TERMINAL", U"DEMO", U"CODE", U"-", U"TOVRIK/HALSKEN", U"GREETZ", U"-", U"ALL", U"THE",
          U"HUMANS", U"VORNHAM", U"2026"},
         83,
         93},
    };
    for (const Case& c : cases) {
        const TextBlock block = lay_out_text(FINALE_TEXTS, c.width);
        EXPECT_EQ(block.lines, c.lines) << "width " << c.width;
        EXPECT_EQ(block.width, c.block_width) << "width " << c.width;
        EXPECT_EQ(block.height, c.block_height) << "width " << c.width;
    }
}

TEST(Finale, WrapsWordsOfEachTextApart) {
    struct Case {
        std::vector<std::u32string_view> texts;
        std::size_t width;
        std::vector<std::u32string> lines;
    };
    const std::vector<Case> cases = {
        // Short texts stay on lines of their own.
        {{U"A", U"B"}, 200, {U"A", U"B"}},
        // Repeated, leading and trailing spaces vanish; an empty text gives no line.
        {{U"  A   B  ", U"", U"   "}, 200, {U"A B"}},
        // Exactly as wide as the screen fits; one pixel more wraps.
        {{U"AB CD"}, 29, {U"AB CD"}},
        {{U"AB CD"}, 28, {U"AB", U"CD"}},
        // Widths count characters, not bytes.
        {{U"\u00C5\u00C4\u00D6 \u00C5\u00C4\u00D6"},
         41,
         {U"\u00C5\u00C4\u00D6 \u00C5\u00C4\u00D6"}},
        // A word wider than the screen after a short one: the short one is finished first.
        {{U"A LONGWORD B"}, 20, {U"A", U"LONGWORD", U"B"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrap_lines(c.texts, c.width), c.lines) << "width " << c.width;
    }
}

// The lit pixels of the glyph for c, drawn after an "I" (a space alone makes no line).
std::vector<GlyphPixel> glyph_pixels(char32_t c) {
    const std::u32string text = {U'I', c};
    const std::array<std::u32string_view, 1> texts = {text};
    std::vector<GlyphPixel> pixels = lay_out_text(texts, 1000).pixels;
    std::erase_if(pixels, [](const GlyphPixel& p) { return p.x < GLYPH_ADVANCE; });
    for (GlyphPixel& p : pixels)
        p.x -= GLYPH_ADVANCE;
    return pixels;
}

// Every glyph of the font, and each lower-case letter drawn as its capital.
TEST(Finale, FontMatchesGlyphTable) {
    for (const GlyphRows& g : GLYPHS) {
        std::vector<GlyphPixel> expected;
        for (std::int64_t i = 0; i < 5; ++i) {
            for (std::int64_t b = 0; b < 5; ++b) {
                if (g.rows[static_cast<std::size_t>(i)] & (0x10U >> b)) expected.push_back({b, i});
            }
        }
        EXPECT_EQ(glyph_pixels(g.c), expected) << "glyph " << static_cast<char>(g.c);
        if (g.c >= U'A' && g.c <= U'Z') {
            const auto lower = static_cast<char32_t>(g.c - U'A' + U'a');
            EXPECT_EQ(glyph_pixels(lower), expected) << "lower case " << static_cast<char>(lower);
        }
    }
}

TEST(Finale, CharacterWithoutGlyphLeavesGap) {
    const std::array<std::u32string_view, 1> spaced = {U"A A"};
    const TextBlock expected = lay_out_text(spaced, 1000);
    // Codes without a glyph inside the font's range, below it, above it and far beyond.
    for (const char32_t c : {U'"', U',', U';', U'@', U'[', U'`', U'{', U'~', U'\t', U'\0',
                             U'\u00E9', U'\u2588', U'\U0001F600'}) {
        const std::u32string text = {U'A', c, U'A'};
        const std::array<std::u32string_view, 1> texts = {text};
        const TextBlock block = lay_out_text(texts, 1000);
        EXPECT_EQ(block.pixels, expected.pixels) << "code " << static_cast<std::uint32_t>(c);
        EXPECT_EQ(block.width, 17);
    }
}

TEST(Finale, LinesCentredInBlock) {
    const std::array<std::u32string_view, 2> texts = {U"I", U"III"};
    const TextBlock block = lay_out_text(texts, 1000);
    ASSERT_EQ(block.width, 17);
    ASSERT_EQ(block.height, 13);
    // "I" is 5 pixels wide in a 17-pixel block: it starts at column 6; the second line 8
    // pixel rows lower, at column 0.
    EXPECT_EQ(block.pixels.front(), (GlyphPixel{6, 0}));
    const auto second = std::find_if(block.pixels.begin(), block.pixels.end(),
                                     [](const GlyphPixel& p) { return p.y >= 8; });
    ASSERT_NE(second, block.pixels.end());
    EXPECT_EQ(*second, (GlyphPixel{0, 8}));
}

TEST(Finale, Placement) {
    struct Case {
        std::size_t width;
        std::size_t height;
        float t;
        std::int64_t x;
        std::int64_t y;
        float reveal;
    };
    const std::vector<Case> cases = {
        // 45 rows on 40: top-aligned, then up by 5 rows over 8 s (2.5 rounds away from 0).
        {84, 20, scene_time(0.0f), 0, 0, 0.0f},
        {84, 20, scene_time(1.5f), 0, -1, 0.5f},
        {84, 20, scene_time(4.0f), 0, -3, 1.0f},
        {84, 20, scene_time(8.0f), 0, -5, 1.0f},
        // Past the end of the track: reveal complete, scroll finished.
        {84, 20, BEAT_216_TIME, 0, -5, 1.0f},
        {84, 20, 1000.0f, 0, -5, 1.0f},
        // One row too tall: it moves once the scroll passes half a row.
        {84, 22, scene_time(3.9f), 0, 0, 1.0f},
        {84, 22, scene_time(4.0f), 0, -1, 1.0f},
        // Fits: centred both ways, rounded down.
        {84, 23, scene_time(5.0f), 0, 0, 1.0f},
        {200, 60, scene_time(5.0f), 31, 45, 1.0f},
        {138, 20, scene_time(0.0f), 0, 5, 0.0f},
        // Narrower than the widest word: the block starts at the left edge.
        {10, 20, scene_time(0.0f), 0, 0, 0.0f},
        // Before the scene (never drawn there): nothing shown yet, nothing scrolled.
        {84, 20, 80.0f, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        const TextBlock block = lay_out_text(FINALE_TEXTS, c.width);
        const TextPlacement at = place_text(block, c.width, c.height, c.t);
        EXPECT_EQ(at.x, c.x) << c.width << "x" << c.height << " t=" << c.t;
        EXPECT_EQ(at.y, c.y) << c.width << "x" << c.height << " t=" << c.t;
        EXPECT_EQ(at.reveal, c.reveal) << c.width << "x" << c.height << " t=" << c.t;
    }
}

TEST(Finale, RevealsFromTheTop) {
    // At 200 x 60 the block's 29 rows start at pixel row 45, inside cell row 22.
    const auto rows_of = [](float lt) {
        std::set<std::size_t> rows;
        for (const auto& [x, y] : text_cells(drawn(200, 60, 0.0f, scene_time(lt))))
            rows.insert(y);
        return rows;
    };
    EXPECT_EQ(rows_of(0.0f), (std::set<std::size_t>{22}));
    // Half way, block rows up to 14 show: the second line ends at pixel row 57, in cell row 28.
    const std::set<std::size_t> half = rows_of(1.5f);
    EXPECT_EQ(*half.begin(), 22U);
    EXPECT_EQ(*half.rbegin(), 28U);
    // Complete from 3 s on: the last glyph row is pixel row 73, in cell row 36.
    for (const float lt : {3.0f, 7.0f}) {
        const std::set<std::size_t> full = rows_of(lt);
        EXPECT_EQ(*full.begin(), 22U) << "lt=" << lt;
        EXPECT_EQ(*full.rbegin(), 36U) << "lt=" << lt;
    }
}

TEST(Finale, GlitchesOnlyOnStrongBeats) {
    const float t = scene_time(4.0f);
    const CellBuffer calm = drawn(200, 60, 0.0f, t);
    for (const float pulse : {0.1f, 0.25f}) {
        EXPECT_TRUE(std::ranges::equal(drawn(200, 60, pulse, t).cells(), calm.cells()))
            << "pulse " << pulse;
    }
    for (const float pulse : {0.2501f, 1.0f}) {
        const CellBuffer glitched = drawn(200, 60, pulse, t);
        EXPECT_FALSE(std::ranges::equal(glitched.cells(), calm.cells())) << "pulse " << pulse;
        // Only colours change: the same cells hold text.
        EXPECT_EQ(text_cells(glitched), text_cells(calm)) << "pulse " << pulse;
    }
}

TEST(Finale, ContinuesAfterEndOfTrack) {
    // At the narrowest terminal the scroll has ended at 8 s: the block rests bottom-aligned,
    // its last glyph row in the bottom cell row, and stays there past the end of the track.
    const auto resting = text_cells(drawn(84, 20, 0.0f, scene_time(8.5f)));
    EXPECT_TRUE(std::ranges::any_of(resting, [](const auto& cell) { return cell.second == 19; }));
    for (const float t : {BEAT_216_TIME, 95.0f, 300.0f}) {
        EXPECT_EQ(text_cells(drawn(84, 20, 0.0f, t)), resting) << "t=" << t;
    }
    // The colour field keeps moving.
    EXPECT_FALSE(
        std::ranges::equal(drawn(84, 20, 0.0f, 95.0f).cells(), drawn(84, 20, 0.0f, 96.0f).cells()));
}

} // namespace
} // namespace termdemo
