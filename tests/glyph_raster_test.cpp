/*
 * Checks that raster_glyph draws its own pixel coverage for block elements, shades and braille,
 * and returns nothing for glyphs left to the font. Coverage is read as one byte per pixel, row by
 * row, with W pixels to a row. Blocks must fill an exact rectangle, quadrants fill their quarters,
 * shades form even dithers, and braille dots sit apart in their own places. The two helpers count
 * fully covered pixels and check that no pixel holds an in-between value.
 */
#include "engine/glyph_raster.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace termdemo {
namespace {

// W is also the row stride: pixel (x, y) sits at index y * W + x.
constexpr std::size_t W = CELL_PIXEL_WIDTH;
constexpr std::size_t H = CELL_PIXEL_HEIGHT;

std::string code_point(char32_t glyph) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(glyph));
    return text;
}

// The foreground pixels in columns [x0, x1) and rows [y0, y1).
std::size_t covered(const GlyphCoverage& coverage, std::size_t x0, std::size_t x1, std::size_t y0,
                    std::size_t y1) {
    // Only a value of 255 counts, so a partly covered pixel adds nothing; the tests pair this with
    // is_two_tone where exact areas matter.
    std::size_t n = 0;
    for (std::size_t y = y0; y < y1; ++y) {
        for (std::size_t x = x0; x < x1; ++x)
            n += coverage[y * W + x] == 255 ? 1 : 0;
    }
    return n;
}

// Whether every pixel is either background or foreground, with no blend between them.
bool is_two_tone(const GlyphCoverage& coverage) {
    for (const std::uint8_t a : coverage) {
        if (a != 0 && a != 255) return false;
    }
    return true;
}

// These sit on both sides of the ranges drawn here: U+257F is just below the blocks at U+2580, and
// U+27FF and U+2900 are just outside braille, U+2800 to U+28FF.
TEST(GlyphRaster, TextIsLeftToTheFont) {
    for (const char32_t glyph : {U'@', U'-', U'|', U'*', U'A', U'\u00B7', U'\u2500', U'\u257F',
                                 U'\u25A0', U'\u27FF', U'\u2900'}) {
        EXPECT_FALSE(raster_glyph(glyph)) << code_point(glyph);
    }
}

TEST(GlyphRaster, BlocksAreExactRectangles) {
    struct Case {
        char32_t glyph;
        std::size_t left, right, top, bottom; // the rectangle covered; the rest is background
    };
    // The bounds imply an 8 x 16 cell. For U+2587, rows 2 to 16 give an area of 8 * 14 = 112; the
    // space has an empty rectangle, so an area of 0.
    const Case cases[] = {
        {U' ', 0, 0, 0, 0},       {U'\u2580', 0, 8, 0, 8},  {U'\u2581', 0, 8, 14, 16},
        {U'\u2584', 0, 8, 8, 16}, {U'\u2587', 0, 8, 2, 16}, {U'\u2588', 0, 8, 0, 16},
        {U'\u2589', 0, 7, 0, 16}, {U'\u258C', 0, 4, 0, 16}, {U'\u258F', 0, 1, 0, 16},
        {U'\u2590', 4, 8, 0, 16}, {U'\u2594', 0, 8, 0, 2},  {U'\u2595', 7, 8, 0, 16},
        {U'\u2596', 0, 4, 8, 16}, {U'\u2597', 4, 8, 8, 16}, {U'\u2598', 0, 4, 0, 8},
        {U'\u259D', 4, 8, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(code_point(c.glyph));
        const std::optional<GlyphCoverage> coverage = raster_glyph(c.glyph);
        ASSERT_TRUE(coverage);
        const std::size_t area = (c.right - c.left) * (c.bottom - c.top);
        EXPECT_TRUE(is_two_tone(*coverage));
        EXPECT_EQ(covered(*coverage, c.left, c.right, c.top, c.bottom), area);
        // Counting over the whole cell as well shows that nothing outside the rectangle is
        // covered.
        EXPECT_EQ(covered(*coverage, 0, W, 0, H), area);
    }
}

TEST(GlyphRaster, QuadrantsCoverTheirQuarters) {
    // Upper left, upper right, lower left, lower right.
    struct Case {
        char32_t glyph;
        bool ul, ur, ll, lr;
    };
    const Case cases[] = {
        {U'\u2599', true, false, true, true},  {U'\u259A', true, false, false, true},
        {U'\u259B', true, true, true, false},  {U'\u259C', true, true, false, true},
        {U'\u259E', false, true, true, false}, {U'\u259F', false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(code_point(c.glyph));
        const std::optional<GlyphCoverage> coverage = raster_glyph(c.glyph);
        ASSERT_TRUE(coverage);
        // Each quarter is 4 x 8 = 32 pixels, so a covered quarter counts 32 and an empty one 0.
        EXPECT_EQ(covered(*coverage, 0, 4, 0, 8), c.ul ? 32U : 0U);
        EXPECT_EQ(covered(*coverage, 4, 8, 0, 8), c.ur ? 32U : 0U);
        EXPECT_EQ(covered(*coverage, 0, 4, 8, 16), c.ll ? 32U : 0U);
        EXPECT_EQ(covered(*coverage, 4, 8, 8, 16), c.lr ? 32U : 0U);
    }
}

TEST(GlyphRaster, ShadesAreEvenDithersOfAQuarterAHalfAndThreeQuarters) {
    struct Case {
        char32_t glyph;
        std::size_t of_8; // foreground pixels in every tile of 4 x 2
    };
    for (const Case c : {Case{U'\u2591', 2}, Case{U'\u2592', 4}, Case{U'\u2593', 6}}) {
        SCOPED_TRACE(code_point(c.glyph));
        const std::optional<GlyphCoverage> coverage = raster_glyph(c.glyph);
        ASSERT_TRUE(coverage);
        EXPECT_TRUE(is_two_tone(*coverage));
        // The cell is split into 4 x 2 tiles, 16 across 2 rows; 2, 4 and 6 of 8 make a quarter, a
        // half and three quarters.
        for (std::size_t y = 0; y < H; y += 2) {
            for (std::size_t x = 0; x < W; x += 4)
                EXPECT_EQ(covered(*coverage, x, x + 4, y, y + 2), c.of_8) << x << "," << y;
        }
    }
    // Light and dark shade are one pattern and its inverse: together they fill the cell.
    const GlyphCoverage light = *raster_glyph(U'\u2591');
    const GlyphCoverage dark = *raster_glyph(U'\u2593');
    // Both shades are two-tone, so a sum of 255 means each pixel is foreground in exactly one of
    // them.
    for (std::size_t i = 0; i < W * H; ++i)
        EXPECT_EQ(light[i] + dark[i], 255) << "pixel " << i;
}

TEST(GlyphRaster, BrailleShowsEachDotInItsPlaceApartFromTheOthers) {
    // Dots 1 to 8: the column and row of their place of 4 x 4 pixels.
    constexpr std::size_t COLUMN[8] = {0, 0, 0, 1, 1, 1, 0, 1};
    constexpr std::size_t ROW[8] = {0, 1, 2, 0, 1, 2, 3, 3};
    for (char32_t glyph = U'\u2800'; glyph <= U'\u28FF'; ++glyph) {
        SCOPED_TRACE(code_point(glyph));
        const std::optional<GlyphCoverage> coverage = raster_glyph(glyph);
        ASSERT_TRUE(coverage);
        ASSERT_TRUE(is_two_tone(*coverage));
        for (std::size_t dot = 0; dot < 8; ++dot) {
            const std::size_t x0 = 4 * COLUMN[dot];
            const std::size_t y0 = 4 * ROW[dot];
            // Bit n of the offset from U+2800 is dot n + 1: U+2841 has offset 0x41, bits 0 and 6
            // set, so dots 1 and 7.
            const bool wanted = ((glyph - U'\u2800') >> dot & 1) != 0;
            // The inner 2 x 2 of a place must be full or empty; the whole 4 x 4 place matching
            // that count means its one-pixel border stays clear.
            const std::size_t inside = covered(*coverage, x0 + 1, x0 + 3, y0 + 1, y0 + 3);
            const std::size_t place = covered(*coverage, x0, x0 + 4, y0, y0 + 4);
            ASSERT_EQ(inside, wanted ? 4U : 0U) << "dot " << dot + 1;
            ASSERT_EQ(place, inside) << "dot " << dot + 1 << " touches its neighbours";
        }
    }
}

} // namespace
} // namespace termdemo
