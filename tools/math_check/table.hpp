// The stored table the unit tests check the exact functions against on any machine: inputs
// and glibc 2.36's generic results for edge regions, every special value and a strided
// sample of all floats, and atan2 pairs.
#pragma once

#include <cstdio>

namespace termdemo {

// Writes the table, computed with the C library's functions, to out. Lines are
//   f X SIN COS EXP TANH    for one input X
//   a Y X ATAN2             for one pair
// with every float as its bits in hexadecimal.
void write_reference_table(std::FILE* out);

} // namespace termdemo
