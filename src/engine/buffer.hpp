// The picture of one frame: a grid of character cells, two pixels per cell.
//
// Pixel column x is cell column x; pixel row py lies in cell row py / 2, in the cell's upper
// half (its fg colour) when py is even and its lower half (its bg colour) when py is odd. The
// upper-half-block glyph shows both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace termdemo {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

struct Cell {
    char32_t glyph = U' ';
    Rgb fg;
    Rgb bg;

    friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr char32_t UPPER_HALF_BLOCK = U'\u2580';
inline constexpr char32_t LOWER_HALF_BLOCK = U'\u2584';
inline constexpr char32_t FULL_BLOCK = U'\u2588';
inline constexpr Cell BLANK{U' ', {0, 0, 0}, {0, 0, 0}};

// The colours a terminal shows in the upper and lower half of a cell.
struct CellHalves {
    Rgb upper;
    Rgb lower;
};

[[nodiscard]] constexpr CellHalves shown_halves(const Cell& cell) {
    if (cell.glyph == UPPER_HALF_BLOCK) return {cell.fg, cell.bg};
    if (cell.glyph == LOWER_HALF_BLOCK) return {cell.bg, cell.fg};
    if (cell.glyph == U' ') return {cell.bg, cell.bg};
    return {cell.fg, cell.fg}; // the full block and every other glyph
}

class CellBuffer {
  public:
    CellBuffer() = default;
    CellBuffer(std::size_t width, std::size_t height);

    // Keeps the content when the size is unchanged; otherwise every cell becomes BLANK.
    void resize(std::size_t width, std::size_t height);
    void clear();

    [[nodiscard]] std::size_t width() const { return width_; }
    [[nodiscard]] std::size_t height() const { return height_; }
    [[nodiscard]] std::span<const Cell> cells() const { return cells_; }

    // The cell at (x, y), or nullptr outside the grid.
    [[nodiscard]] Cell* cell_mut(std::size_t x, std::size_t y) {
        return x < width_ && y < height_ ? &cells_[y * width_ + x] : nullptr;
    }
    [[nodiscard]] const Cell* cell(std::size_t x, std::size_t y) const {
        return x < width_ && y < height_ ? &cells_[y * width_ + x] : nullptr;
    }

    // Half-block pixel write: the cell shows U+2580 and the colour goes to fg (even py) or
    // bg (odd py); the other half keeps its colour. Outside the grid nothing happens.
    void set_pixel(std::size_t x, std::size_t py, Rgb colour) {
        if (Cell* c = cell_mut(x, py / 2)) write_half(*c, py, colour);
    }

    // As set_pixel, then the cell shows `glyph` in `colour`.
    void set_pixel_glyph(std::size_t x, std::size_t py, Rgb colour, char32_t glyph) {
        if (Cell* c = cell_mut(x, py / 2)) {
            write_half(*c, py, colour);
            c->glyph = glyph;
            c->fg = colour;
        }
    }

    // The whole cell shows `colour` as a full block.
    void set_pixel_solid(std::size_t x, std::size_t py, Rgb colour) {
        set_pixel_glyph(x, py, colour, FULL_BLOCK);
    }

  private:
    static void write_half(Cell& c, std::size_t py, Rgb colour) {
        c.glyph = UPPER_HALF_BLOCK;
        (py % 2 == 0 ? c.fg : c.bg) = colour;
    }

    std::vector<Cell> cells_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
};

} // namespace termdemo
