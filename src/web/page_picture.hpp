// A frame as the page shows it: each cell 8 x 16 pixels of RGBA, row by row.
//
// The half-block cells (upper and lower half block, full block, space) are exact rectangles:
// the top 8 rows show the colour of the cell's upper half, the bottom 8 rows its lower half.
// Shades and braille are drawn here, their coverage blending fg over bg. The cell of any
// other glyph is filled with its bg and listed as a letter, which the page draws with its
// web font in the fg colour.
#pragma once

#include "engine/buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace termdemo {

// A cell the page draws with its font.
struct Letter {
    std::uint32_t x = 0; // in cells
    std::uint32_t y = 0;
    std::uint32_t glyph = 0;
    std::uint32_t fg = 0; // 0xRRGGBB
};

class PagePicture {
  public:
    // Draws the frame; the picture takes the frame's size.
    void draw(const CellBuffer& frame);

    [[nodiscard]] std::size_t width() const { return width_; } // in pixels
    [[nodiscard]] std::size_t height() const { return height_; }
    [[nodiscard]] std::span<const unsigned char> rgba() const { return rgba_; }
    [[nodiscard]] std::span<const Letter> letters() const { return letters_; }

  private:
    void fill_halves(std::size_t x, std::size_t y, CellHalves halves);
    void blend_mask(std::size_t x, std::size_t y, const Cell& cell,
                    std::span<const std::uint8_t> mask);
    [[nodiscard]] unsigned char* pixel(std::size_t px, std::size_t py) {
        return &rgba_[4 * (py * width_ + px)];
    }

    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::vector<unsigned char> rgba_;
    std::vector<Letter> letters_;
};

} // namespace termdemo
