// A frame as the page shows it, in three parts that the page lays on its canvas in turn:
//
// - the halves: one RGBA pixel per half cell (cols x 2·rows), which the page scales up 8
//   times, so that each half-block cell (upper and lower half block, full block, space)
//   becomes two exact rectangles of 8 x 8 pixels; every other cell shows its bg there;
// - the patches: each shade or braille cell drawn here in full, 8 x 16 pixels of its
//   coverage blending fg over bg, laid out PATCHES_PER_ROW to a row of one RGBA image;
// - the letters: the cells of any other glyph, which the page draws with its web font in
//   the fg colour over their bg.
#pragma once

#include "engine/buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace termdemo {

inline constexpr std::size_t PATCHES_PER_ROW = 64;

// A cell drawn apart from the halves: a patch (its glyph is 0) or a letter.
struct Mark {
    std::uint32_t x = 0; // in cells
    std::uint32_t y = 0;
    std::uint32_t glyph = 0;
    std::uint32_t fg = 0; // 0xRRGGBB
};

class PagePicture {
  public:
    // Draws the frame.
    void draw(const CellBuffer& frame);

    // RGBA, little-endian words: 0xAABBGGRR.
    [[nodiscard]] std::span<const std::uint32_t> halves() const { return halves_; }
    [[nodiscard]] std::span<const std::uint32_t> patches() const { return patches_; }
    // The patch image's height in pixels; its width is 8 x PATCHES_PER_ROW.
    [[nodiscard]] std::size_t patch_rows() const;
    // The cells of the patches, in their order in the patch image.
    [[nodiscard]] std::span<const Mark> patch_cells() const { return patch_cells_; }
    [[nodiscard]] std::span<const Mark> letters() const { return letters_; }

  private:
    void add_patch(std::size_t x, std::size_t y, const Cell& cell,
                   std::span<const std::uint8_t> coverage);

    std::vector<std::uint32_t> halves_;
    std::vector<std::uint32_t> patches_;
    std::vector<Mark> patch_cells_;
    std::vector<Mark> letters_;
};

} // namespace termdemo
