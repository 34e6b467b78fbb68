// A frame's cells as bytes: the `cells` records that termdemo-export writes and the web page
// hands out, and a binary P6 picture of its pixels.
#pragma once

#include "engine/buffer.hpp"

#include <cstddef>
#include <vector>

namespace termdemo {

// Each cell is 10 bytes: the glyph (u32 little-endian), then fg and bg as r g b.
inline constexpr std::size_t CELL_RECORD_SIZE = 10;

// Appends the frame's cells, row by row, as records of CELL_RECORD_SIZE bytes.
void append_cell_records(const CellBuffer& frame, std::vector<unsigned char>& bytes);

// Appends a P6 picture of width x 2·height pixels: each cell is the colour the terminal
// shows in its upper and in its lower half.
void append_ppm(const CellBuffer& frame, std::vector<unsigned char>& bytes);

} // namespace termdemo
