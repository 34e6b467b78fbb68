// Comparing whole frames cell for cell.
#pragma once

#include "engine/buffer.hpp"

#include <gtest/gtest.h>

namespace termdemo::test {

// Whether two buffers have the same size and the same cells; the failure message names the
// first few cells that differ and how many do.
::testing::AssertionResult same_frame(const CellBuffer& actual, const CellBuffer& expected);

} // namespace termdemo::test
