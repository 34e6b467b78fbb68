/*
 * Appends CELL_BYTES per cell to the caller's vector without clearing it, so the bytes of several
 * frames can follow one another.
 */
#include "web/cell_bytes.hpp"

#include <cstdint>

namespace termdemo {

void append_cell_bytes(const CellBuffer& buffer, std::vector<unsigned char>& bytes) {
    for (const Cell& cell : buffer.cells()) {
        const auto glyph = static_cast<std::uint32_t>(cell.glyph);
        // The shifts 0, 8, 16 and 24 emit the code point's bytes, lowest first.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<unsigned char>(glyph >> shift));
        }
        for (const Rgb c : {cell.fg, cell.bg})
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
}

} // namespace termdemo
