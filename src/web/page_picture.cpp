/*
 * Splits a CellBuffer into the page's three layers in one pass over the cells. Half-block cells
 * write their two shown colours into halves_. Every other cell writes its bg there and then
 * becomes either a patch or a letter: a patch when raster_glyph gives it a coverage mask, a letter
 * otherwise. draw clears the mark lists each frame, and add_patch grows the patch image as patches
 * arrive.
 */
#include "web/page_picture.hpp"

#include "engine/glyph_raster.hpp"

namespace termdemo {

namespace {

constexpr std::size_t PATCH_IMAGE_WIDTH = PATCHES_PER_ROW * CELL_PIXEL_WIDTH;

bool is_half_block(char32_t glyph) {
    return glyph == UPPER_HALF_BLOCK || glyph == LOWER_HALF_BLOCK || glyph == FULL_BLOCK ||
           glyph == U' ';
}

// bg + (fg - bg) x a / 255, rounded to the nearest.
std::uint32_t blend(std::uint8_t bg, std::uint8_t fg, std::uint8_t a) {
    // Integer blend with +127 for rounding. With bg 0, fg 255 and a 128: (0 + 32640 + 127) / 255 =
    // 128.
    return (bg * (255u - a) + fg * unsigned{a} + 127u) / 255u;
}

// An opaque pixel as the canvas reads it from memory: r, g, b, a in byte order.
std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Red goes in the lowest byte: (1, 2, 3) gives 0xff030201.
    return 0xff000000u | b << 16 | g << 8 | r;
}

std::uint32_t rgba(Rgb c) {
    return rgba(c.r, c.g, c.b);
}

std::uint32_t packed(Rgb c) {
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | std::uint32_t{c.b};
}

} // namespace

std::size_t PagePicture::patch_rows() const {
    // Rounds the patch count up to whole rows of PATCHES_PER_ROW, then converts the rows to
    // pixels: 65 patches make 2 rows, that is 2 x CELL_PIXEL_HEIGHT pixels.
    return (patch_cells_.size() + PATCHES_PER_ROW - 1) / PATCHES_PER_ROW * CELL_PIXEL_HEIGHT;
}

void PagePicture::draw(const CellBuffer& frame) {
    const std::size_t cols = frame.width();
    // Each cell row owns two pixel rows of cols words: the upper one at 2·y·cols, the lower one
    // right after it.
    halves_.resize(cols * 2 * frame.height());
    patch_cells_.clear();
    letters_.clear();
    for (std::size_t y = 0; y < frame.height(); ++y) {
        std::uint32_t* upper = &halves_[2 * y * cols];
        std::uint32_t* lower = upper + cols;
        for (std::size_t x = 0; x < cols; ++x) {
            const Cell& cell = *frame.cell(x, y);
            if (is_half_block(cell.glyph)) {
                const CellHalves shown = shown_halves(cell);
                upper[x] = rgba(shown.upper);
                lower[x] = rgba(shown.lower);
                continue;
            }
            // The glyph is drawn over this bg by the page, as a patch or as a letter.
            upper[x] = lower[x] = rgba(cell.bg);
            if (const auto mask = raster_glyph(cell.glyph)) {
                add_patch(x, y, cell, *mask);
            } else {
                letters_.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint32_t>(cell.glyph), packed(cell.fg)});
            }
        }
    }
}

void PagePicture::add_patch(std::size_t x, std::size_t y, const Cell& cell,
                            std::span<const std::uint8_t> coverage) {
    // The patch's index fixes both its slot in the image and its position in patch_cells_, so the
    // two stay in step.
    const std::size_t index = patch_cells_.size();
    patch_cells_.push_back(
        {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, packed(cell.fg)});
    // The mark is pushed first so that patch_rows already counts the new patch and the image grows
    // to cover its row.
    patches_.resize(patch_rows() * PATCH_IMAGE_WIDTH);
    // With 64 patches per row, index 70 lands in column 6 of row 1.
    const std::size_t left = index % PATCHES_PER_ROW * CELL_PIXEL_WIDTH;
    const std::size_t top = index / PATCHES_PER_ROW * CELL_PIXEL_HEIGHT;
    for (std::size_t row = 0; row < CELL_PIXEL_HEIGHT; ++row) {
        std::uint32_t* p = &patches_[(top + row) * PATCH_IMAGE_WIDTH + left];
        for (std::size_t column = 0; column < CELL_PIXEL_WIDTH; ++column) {
            // The coverage is read row by row, CELL_PIXEL_WIDTH to a row.
            const std::uint8_t a = coverage[row * CELL_PIXEL_WIDTH + column];
            p[column] = rgba(blend(cell.bg.r, cell.fg.r, a), blend(cell.bg.g, cell.fg.g, a),
                             blend(cell.bg.b, cell.fg.b, a));
        }
    }
}

} // namespace termdemo
