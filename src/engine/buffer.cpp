/*
 * Sizes a CellBuffer's cells as width times height, and panics when that product overflows
 * std::size_t instead of letting it wrap to a smaller count.
 */
#include "engine/buffer.hpp"

#include "core/panic.hpp"

#include <algorithm>

namespace termdemo {

namespace {

std::size_t cell_count(std::size_t width, std::size_t height) {
    std::size_t count = 0;
    if (__builtin_mul_overflow(width, height, &count)) panic("buffer dimensions overflow");
    return count;
}

} // namespace

CellBuffer::CellBuffer(std::size_t width, std::size_t height)
    : cells_(cell_count(width, height), BLANK), width_(width), height_(height) {}

void CellBuffer::resize(std::size_t width, std::size_t height) {
    if (width == width_ && height == height_) return;
    // The count is computed before width_ and height_ change, so an overflow panic leaves the old
    // size still matching the old cells.
    const std::size_t count = cell_count(width, height);
    width_ = width;
    height_ = height;
    cells_.assign(count, BLANK);
}

void CellBuffer::clear() {
    std::fill(cells_.begin(), cells_.end(), BLANK);
}

} // namespace termdemo
