#include "web/glyph_masks.hpp"

namespace termdemo {

namespace {

constexpr char32_t BRAILLE_FIRST = U'\u2800';
constexpr char32_t BRAILLE_LAST = U'\u28FF';

GlyphMask even_shade(std::uint8_t coverage) {
    GlyphMask mask{};
    mask.fill(coverage);
    return mask;
}

// The eight dots of a braille pattern, bit i for dot i + 1: dots 1-3 and 7 down the left
// column, 4-6 and 8 down the right. Each dot is a 2 x 2 square.
GlyphMask braille(char32_t glyph) {
    constexpr std::array<std::size_t, 8> column = {0, 0, 0, 1, 1, 1, 0, 1};
    constexpr std::array<std::size_t, 8> row = {0, 1, 2, 0, 1, 2, 3, 3};
    const auto dots = static_cast<unsigned>(glyph - BRAILLE_FIRST);
    GlyphMask mask{};
    for (std::size_t dot = 0; dot < 8; ++dot) {
        if (((dots >> dot) & 1u) == 0) continue;
        const std::size_t left = 1 + 4 * column[dot];
        const std::size_t top = 1 + 4 * row[dot];
        for (std::size_t y = top; y < top + 2; ++y) {
            for (std::size_t x = left; x < left + 2; ++x)
                mask[y * PAGE_CELL_WIDTH + x] = 255;
        }
    }
    return mask;
}

} // namespace

std::optional<GlyphMask> drawn_glyph_mask(char32_t glyph) {
    switch (glyph) {
    case U'\u2591':
        return even_shade(64);
    case U'\u2592':
        return even_shade(128);
    case U'\u2593':
        return even_shade(191);
    default:
        break;
    }
    if (glyph >= BRAILLE_FIRST && glyph <= BRAILLE_LAST) return braille(glyph);
    return std::nullopt;
}

} // namespace termdemo
