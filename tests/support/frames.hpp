// Comparing whole frames cell for cell.
#pragma once

#include "engine/buffer.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace termdemo::test {

// Whether two buffers have the same size and the same cells; the failure message names the
// first few cells that differ and how many do.
::testing::AssertionResult same_frame(const CellBuffer& actual, const CellBuffer& expected);

// The frames in the output of `termdemo-export frames --format cells` at width x height:
// records of 10 bytes, a glyph (u32 little-endian), then fg and bg as r g b. A partial
// frame at the end is left out.
[[nodiscard]] std::vector<CellBuffer> frames_from_cells(std::string_view bytes, std::size_t width,
                                                        std::size_t height);

// How many cells of two buffers of one size differ in their glyph, or by more than
// `tolerance` in a colour channel.
[[nodiscard]] std::size_t cells_apart(const CellBuffer& a, const CellBuffer& b, int tolerance);

} // namespace termdemo::test
