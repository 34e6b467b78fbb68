/*
 * Serialises a cell buffer in two ways. The first is fixed-size records per cell, in the order
 * cells() yields them. The second is a P6 picture whose two pixel rows per cell row take their
 * colours from shown_halves.
 */
#include "engine/frame_encoding.hpp"

#include <cstdint>
#include <string>

namespace termdemo {

void append_cell_records(const CellBuffer& frame, std::vector<unsigned char>& bytes) {
    for (const Cell& cell : frame.cells()) {
        const auto glyph = static_cast<std::uint32_t>(cell.glyph);
        // The glyph goes out low byte first, so the records are little-endian whatever the host's
        // byte order.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>(glyph >> shift));
        for (const Rgb c : {cell.fg, cell.bg})
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
}

void append_ppm(const CellBuffer& frame, std::vector<unsigned char>& bytes) {
    const std::string header = "P6\n" + std::to_string(frame.width()) + " " +
                               std::to_string(2 * frame.height()) + "\n255\n";
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (std::size_t py = 0; py < 2 * frame.height(); ++py) {
        for (std::size_t x = 0; x < frame.width(); ++x) {
            // py / 2 selects the cell row; an even py takes the cell's upper half and an odd py
            // its lower half.
            const CellHalves halves = shown_halves(*frame.cell(x, py / 2));
            const Rgb c = py % 2 == 0 ? halves.upper : halves.lower;
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
        }
    }
}

} // namespace termdemo
