// The glyphs the program draws itself, pixel for pixel, in a cell of 8 x 16 pixels: the
// space, the block elements (U+2580 to U+259F) and the braille patterns (U+2800 to U+28FF).
// They need no font, so every picture of them is the same wherever it is made.
//
// - Blocks and eighths are rectangles: an eighth of the width is 1 pixel, of the height 2.
// - Quadrants split the cell into four rectangles of 4 x 8 pixels.
// - The shades are fixed dither patterns, repeating every 4 x 2 pixels from the cell's
//   top-left corner; pixel (x, y) shows the foreground colour when
//     light shade  (x + 2y) mod 4 = 0     a quarter of the pixels
//     medium shade (x + y) mod 2 = 0      half of them, a checkerboard
//     dark shade   (x + 2y) mod 4 != 0    three quarters: the light shade inverted
// - A braille dot is a square of 2 x 2 pixels at the centre of its place in a grid of 2
//   columns of 4 x 4 pixels by 4 rows: dots 1, 2, 3, 7 in the left column from the top,
//   4, 5, 6, 8 in the right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace termdemo {

inline constexpr std::size_t CELL_PIXEL_WIDTH = 8;
inline constexpr std::size_t CELL_PIXEL_HEIGHT = 16;

// Row by row from the top: 0 shows the background, 255 the foreground.
using GlyphCoverage = std::array<std::uint8_t, CELL_PIXEL_WIDTH * CELL_PIXEL_HEIGHT>;

// The coverage of a glyph the program draws itself; nothing for any other glyph, which is
// text that a font draws.
[[nodiscard]] std::optional<GlyphCoverage> raster_glyph(char32_t glyph);

} // namespace termdemo
