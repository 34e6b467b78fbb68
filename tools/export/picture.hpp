// A frame as the picture of a video: each cell 8 x 16 pixels of 8-bit RGB, row by row.
//
// The half-block cells (upper and lower half block, full block, space) are exact rectangles:
// the top 8 rows show the colour of the cell's upper half, the bottom 8 rows its lower half.
// Every other glyph is its coverage (GlyphAtlas) in the foreground colour over the background.
#pragma once

#include "engine/buffer.hpp"
#include "export/glyphs.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace termdemo {

class VideoPicture {
  public:
    VideoPicture(std::size_t width_cells, std::size_t height_cells);

    // Draws the frame, which has the picture's size in cells.
    void draw(const CellBuffer& frame, GlyphAtlas& glyphs);

    [[nodiscard]] std::size_t width() const { return width_; }
    [[nodiscard]] std::size_t height() const { return height_; }
    [[nodiscard]] std::span<const unsigned char> rgb() const { return rgb_; }

  private:
    void fill_halves(std::size_t x, std::size_t y, CellHalves halves);
    void draw_glyph(std::size_t x, std::size_t y, const Cell& cell, const GlyphCoverage& coverage);
    [[nodiscard]] unsigned char* pixel(std::size_t px, std::size_t py) {
        return &rgb_[3 * (py * width_ + px)];
    }

    std::size_t width_;  // in pixels
    std::size_t height_; // in pixels
    std::vector<unsigned char> rgb_;
};

} // namespace termdemo
