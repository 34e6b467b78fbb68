// A frame as bytes, cell by cell in rows from the top left: the glyph's code point in four
// bytes, least significant first, then the fg and the bg colour as r, g, b. The same bytes
// as `termdemo-export frames --format cells` writes.
#pragma once

#include "engine/buffer.hpp"

#include <cstddef>
#include <vector>

namespace termdemo {

inline constexpr std::size_t CELL_BYTES = 10;

// Appends the buffer's cells to `bytes`.
void append_cell_bytes(const CellBuffer& buffer, std::vector<unsigned char>& bytes);

} // namespace termdemo
