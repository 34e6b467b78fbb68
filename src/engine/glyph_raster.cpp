/*
 * Builds an 8×16 coverage mask for the space, the block elements and the braille patterns by
 * evaluating a per-pixel predicate through coverage_where. raster_glyph dispatches on the code
 * range. block_element chooses between rectangles, the three dither patterns and the quadrant
 * table, and braille maps the bits of the code's low byte to dot places. Every mask is built
 * afresh on each call.
 */
#include "engine/glyph_raster.hpp"

namespace termdemo {

namespace {

constexpr std::uint8_t ON = 255;

// Which pixels a glyph covers.
template <typename Covered>
GlyphCoverage coverage_where(Covered covered) {
    GlyphCoverage coverage{};
    for (std::size_t y = 0; y < CELL_PIXEL_HEIGHT; ++y) {
        for (std::size_t x = 0; x < CELL_PIXEL_WIDTH; ++x)
            coverage[y * CELL_PIXEL_WIDTH + x] = covered(x, y) ? ON : 0;
    }
    return coverage;
}

// The rectangle of columns [left, right) and rows [top, bottom).
GlyphCoverage rectangle(std::size_t left, std::size_t right, std::size_t top, std::size_t bottom) {
    return coverage_where([=](std::size_t x, std::size_t y) {
        // The bounds are half-open, so right == left or bottom == top gives an empty mask.
        return x >= left && x < right && y >= top && y < bottom;
    });
}

constexpr std::size_t W = CELL_PIXEL_WIDTH;
constexpr std::size_t H = CELL_PIXEL_HEIGHT;

// The quadrants a quadrant glyph covers, U+2596 to U+259F.
enum Quadrant : unsigned { UPPER_LEFT = 1, UPPER_RIGHT = 2, LOWER_LEFT = 4, LOWER_RIGHT = 8 };
// Indexed by glyph − U+2596, so the ten entries cover U+2596 to U+259F in order.
constexpr std::array<unsigned, 10> QUADRANTS = {
    LOWER_LEFT,
    LOWER_RIGHT,
    UPPER_LEFT,
    UPPER_LEFT | LOWER_LEFT | LOWER_RIGHT,
    UPPER_LEFT | LOWER_RIGHT,
    UPPER_LEFT | UPPER_RIGHT | LOWER_LEFT,
    UPPER_LEFT | UPPER_RIGHT | LOWER_RIGHT,
    UPPER_RIGHT,
    UPPER_RIGHT | LOWER_LEFT,
    UPPER_RIGHT | LOWER_LEFT | LOWER_RIGHT,
};

GlyphCoverage quadrants(unsigned which) {
    return coverage_where([which](std::size_t x, std::size_t y) {
        // With W = 8 and H = 16, the quadrants meet at column 4 and row 8.
        const bool right = x >= W / 2;
        const bool lower = y >= H / 2;
        const unsigned quadrant =
            lower ? (right ? LOWER_RIGHT : LOWER_LEFT) : (right ? UPPER_RIGHT : UPPER_LEFT);
        return (which & quadrant) != 0;
    });
}

GlyphCoverage light_shade() {
    return coverage_where([](std::size_t x, std::size_t y) { return (x + 2 * y) % 4 == 0; });
}

GlyphCoverage medium_shade() {
    return coverage_where([](std::size_t x, std::size_t y) { return (x + y) % 2 == 0; });
}

GlyphCoverage dark_shade() {
    return coverage_where([](std::size_t x, std::size_t y) { return (x + 2 * y) % 4 != 0; });
}

// U+2580 to U+259F.
GlyphCoverage block_element(char32_t glyph) {
    // With H = 16, one eighth of the height is 2 rows.
    const std::size_t eighth_rows = H / 8;
    if (glyph == U'\u2580') return rectangle(0, W, 0, H / 2); // upper half
    if (glyph >= U'\u2581' && glyph <= U'\u2588') {           // lower eighths to the full block
        // For example, U+2584 is 4 eighths, so rows = 8 and the rectangle spans rows 8 to 16, the
        // lower half.
        const std::size_t rows = eighth_rows * (glyph - U'\u2580');
        return rectangle(0, W, H - rows, H);
    }
    if (glyph >= U'\u2589' && glyph <= U'\u258F') { // left seven eighths to one eighth
        // With W = 8, the count of columns is U+2590 − glyph, one column per eighth: U+2589 gives
        // 7 columns and U+258F gives 1.
        return rectangle(0, U'\u2590' - glyph, 0, H);
    }
    if (glyph == U'\u2590') return rectangle(W / 2, W, 0, H); // right half
    if (glyph == U'\u2591') return light_shade();
    if (glyph == U'\u2592') return medium_shade();
    if (glyph == U'\u2593') return dark_shade();
    if (glyph == U'\u2594') return rectangle(0, W, 0, eighth_rows); // upper one eighth
    if (glyph == U'\u2595') return rectangle(W - 1, W, 0, H);       // right one eighth
    // Only U+2596 to U+259F reach this line, so the index stays in 0..9 when called through
    // raster_glyph.
    return quadrants(QUADRANTS[glyph - U'\u2596']);
}

// The column and row of braille dots 1 to 8.
constexpr std::array<std::size_t, 8> DOT_COLUMN = {0, 0, 0, 1, 1, 1, 0, 1};
constexpr std::array<std::size_t, 8> DOT_ROW = {0, 1, 2, 0, 1, 2, 3, 3};

// The dot numbers 1 to 8 are bits 0 to 7 of the code's low byte.
GlyphCoverage braille(char32_t glyph) {
    constexpr std::size_t PLACE_WIDTH = W / 2;
    constexpr std::size_t PLACE_HEIGHT = H / 4;
    // The code's low byte; raster_glyph passes only U+2800 to U+28FF, so dots ranges over 0..255.
    const unsigned dots = glyph - U'\u2800';
    return coverage_where([dots](std::size_t x, std::size_t y) {
        // Each place is 4×4 pixels, so column is 0 or 1 and row is 0 to 3.
        const std::size_t column = x / PLACE_WIDTH;
        const std::size_t row = y / PLACE_HEIGHT;
        const std::size_t dx = x % PLACE_WIDTH;
        const std::size_t dy = y % PLACE_HEIGHT;
        // Only pixel offsets 1 and 2 in each direction are inked, which forms the 2×2 centre of
        // the 4×4 place.
        if (dx < 1 || dx > 2 || dy < 1 || dy > 2) return false; // the dot's centre square
        for (std::size_t dot = 0; dot < 8; ++dot) {
            // For example, dots = 0x41 sets dots 1 and 7, which lie in column 0 at rows 0 and 3.
            if ((dots >> dot & 1u) != 0 && DOT_COLUMN[dot] == column && DOT_ROW[dot] == row) {
                return true;
            }
        }
        return false;
    });
}

} // namespace

std::optional<GlyphCoverage> raster_glyph(char32_t glyph) {
    // An all-zero mask: the space shows only the background.
    if (glyph == U' ') return GlyphCoverage{};
    if (glyph >= U'\u2580' && glyph <= U'\u259F') return block_element(glyph);
    if (glyph >= U'\u2800' && glyph <= U'\u28FF') return braille(glyph);
    return std::nullopt;
}

} // namespace termdemo
