// The glyphs the page draws itself rather than with its web font: the shades and the braille
// patterns, as a coverage of the 8 x 16 pixels of a cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace termdemo {

inline constexpr std::size_t PAGE_CELL_WIDTH = 8;
inline constexpr std::size_t PAGE_CELL_HEIGHT = 16;

// Row by row from the top: 0 shows the background, 255 the foreground.
using GlyphMask = std::array<std::uint8_t, PAGE_CELL_WIDTH * PAGE_CELL_HEIGHT>;

// The coverage of a shade or braille glyph; nothing for any other glyph.
[[nodiscard]] std::optional<GlyphMask> drawn_glyph_mask(char32_t glyph);

} // namespace termdemo
