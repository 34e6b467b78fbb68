#include "web/page_picture.hpp"

#include "web/glyph_masks.hpp"

namespace termdemo {

namespace {

bool is_half_block(char32_t glyph) {
    return glyph == UPPER_HALF_BLOCK || glyph == LOWER_HALF_BLOCK || glyph == FULL_BLOCK ||
           glyph == U' ';
}

// bg + (fg - bg) x a / 255, rounded to the nearest.
unsigned char blend(std::uint8_t bg, std::uint8_t fg, std::uint8_t a) {
    return static_cast<unsigned char>((bg * (255u - a) + fg * unsigned{a} + 127u) / 255u);
}

void put(unsigned char* p, Rgb c) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
}

std::uint32_t packed(Rgb c) {
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | std::uint32_t{c.b};
}

} // namespace

void PagePicture::draw(const CellBuffer& frame) {
    width_ = frame.width() * PAGE_CELL_WIDTH;
    height_ = frame.height() * PAGE_CELL_HEIGHT;
    rgba_.resize(4 * width_ * height_);
    letters_.clear();
    for (std::size_t y = 0; y < frame.height(); ++y) {
        for (std::size_t x = 0; x < frame.width(); ++x) {
            const Cell& cell = *frame.cell(x, y);
            if (is_half_block(cell.glyph)) {
                fill_halves(x, y, shown_halves(cell));
            } else if (const auto mask = drawn_glyph_mask(cell.glyph)) {
                blend_mask(x, y, cell, *mask);
            } else {
                fill_halves(x, y, {cell.bg, cell.bg});
                letters_.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint32_t>(cell.glyph), packed(cell.fg)});
            }
        }
    }
}

void PagePicture::fill_halves(std::size_t x, std::size_t y, CellHalves halves) {
    for (std::size_t row = 0; row < PAGE_CELL_HEIGHT; ++row) {
        const Rgb c = row < PAGE_CELL_HEIGHT / 2 ? halves.upper : halves.lower;
        unsigned char* p = pixel(x * PAGE_CELL_WIDTH, y * PAGE_CELL_HEIGHT + row);
        for (std::size_t column = 0; column < PAGE_CELL_WIDTH; ++column, p += 4)
            put(p, c);
    }
}

void PagePicture::blend_mask(std::size_t x, std::size_t y, const Cell& cell,
                             std::span<const std::uint8_t> mask) {
    for (std::size_t row = 0; row < PAGE_CELL_HEIGHT; ++row) {
        unsigned char* p = pixel(x * PAGE_CELL_WIDTH, y * PAGE_CELL_HEIGHT + row);
        for (std::size_t column = 0; column < PAGE_CELL_WIDTH; ++column, p += 4) {
            const std::uint8_t a = mask[row * PAGE_CELL_WIDTH + column];
            put(p, {blend(cell.bg.r, cell.fg.r, a), blend(cell.bg.g, cell.fg.g, a),
                    blend(cell.bg.b, cell.fg.b, a)});
        }
    }
}

} // namespace termdemo
