/*
 * Rasterises a cell frame into a packed RGB buffer for the video encoder. draw paints each cell
 * either as two solid half-cell rectangles or as a coverage blend. Both paths write every pixel of
 * the cell, so each draw fully replaces the previous picture.
 */
#include "export/picture.hpp"

#include "core/panic.hpp"

#include <cstdint>

namespace termdemo {

namespace {

bool is_half_block(char32_t glyph) {
    return glyph == UPPER_HALF_BLOCK || glyph == LOWER_HALF_BLOCK || glyph == FULL_BLOCK ||
           glyph == U' ';
}

// bg + (fg - bg) x a / 255, rounded to the nearest.
unsigned char blend(std::uint8_t bg, std::uint8_t fg, std::uint8_t a) {
    // Example: bg 0, fg 255, a 128 gives (0 + 32640 + 127) / 255 = 128. An a of 0 gives bg
    // exactly, and an a of 255 gives fg exactly.
    return static_cast<unsigned char>((bg * (255u - a) + fg * unsigned{a} + 127u) / 255u);
}

void put(unsigned char* p, Rgb c) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

} // namespace

VideoPicture::VideoPicture(std::size_t width_cells, std::size_t height_cells)
    : width_(width_cells * CELL_PIXEL_WIDTH), height_(height_cells * CELL_PIXEL_HEIGHT),
      rgb_(3 * width_ * height_) {}

void VideoPicture::draw(const CellBuffer& frame, GlyphAtlas& glyphs) {
    if (frame.width() * CELL_PIXEL_WIDTH != width_ ||
        frame.height() * CELL_PIXEL_HEIGHT != height_) {
        // A mismatch would make pixel() index outside rgb_, so it is an internal error rather than
        // a clipped draw.
        panic("a frame of another size than the video");
    }
    for (std::size_t y = 0; y < frame.height(); ++y) {
        for (std::size_t x = 0; x < frame.width(); ++x) {
            const Cell& cell = *frame.cell(x, y);
            if (is_half_block(cell.glyph)) {
                fill_halves(x, y, shown_halves(cell));
            } else {
                draw_glyph(x, y, cell, glyphs.coverage(cell.glyph));
            }
        }
    }
}

void VideoPicture::fill_halves(std::size_t x, std::size_t y, CellHalves halves) {
    for (std::size_t row = 0; row < CELL_PIXEL_HEIGHT; ++row) {
        // With 16 pixel rows, rows 0 to 7 take the upper colour and rows 8 to 15 the lower.
        const Rgb c = row < CELL_PIXEL_HEIGHT / 2 ? halves.upper : halves.lower;
        // A cell's pixel row is contiguous in rgb_, so p only needs to step three bytes per
        // column.
        unsigned char* p = pixel(x * CELL_PIXEL_WIDTH, y * CELL_PIXEL_HEIGHT + row);
        for (std::size_t column = 0; column < CELL_PIXEL_WIDTH; ++column, p += 3)
            put(p, c);
    }
}

void VideoPicture::draw_glyph(std::size_t x, std::size_t y, const Cell& cell,
                              const GlyphCoverage& coverage) {
    for (std::size_t row = 0; row < CELL_PIXEL_HEIGHT; ++row) {
        unsigned char* p = pixel(x * CELL_PIXEL_WIDTH, y * CELL_PIXEL_HEIGHT + row);
        for (std::size_t column = 0; column < CELL_PIXEL_WIDTH; ++column, p += 3) {
            const std::uint8_t a = coverage[row * CELL_PIXEL_WIDTH + column];
            p[0] = blend(cell.bg.r, cell.fg.r, a);
            p[1] = blend(cell.bg.g, cell.fg.g, a);
            p[2] = blend(cell.bg.b, cell.fg.b, a);
        }
    }
}

} // namespace termdemo
