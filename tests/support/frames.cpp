/*
 * Test helpers over CellBuffer: same_frame compares two buffers exactly with a bounded failure
 * message, frames_from_cells decodes a flat byte dump into frames, and cells_apart counts cells
 * that differ beyond a colour tolerance. All three walk cells in row-major order, with index i at
 * (i % width, i / width).
 */
#include "support/frames.hpp"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace termdemo::test {

::testing::AssertionResult same_frame(const CellBuffer& actual, const CellBuffer& expected) {
    // Sizes are compared first so that the cell loop indexes both buffers within range.
    if (actual.width() != expected.width() || actual.height() != expected.height()) {
        return ::testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    }
    std::size_t differing = 0;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (std::size_t i = 0; i < actual.cells().size(); ++i) {
        if (actual.cells()[i] == expected.cells()[i]) continue;
        // Only the first three differing cells are named, but every difference is counted.
        if (++differing <= 3) {
            failure << "cell (" << i % actual.width() << ", " << i / actual.width()
                    << ") differs; ";
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return failure << differing << " of " << actual.cells().size() << " cells differ ("
                   << actual.width() << "x" << actual.height() << ")";
}

std::vector<CellBuffer> frames_from_cells(std::string_view bytes, std::size_t width,
                                          std::size_t height) {
    constexpr std::size_t RECORD = 10;
    const std::size_t frame_size = width * height * RECORD;
    // With no cells the loop below would never advance (at += 0), so zero width or height is
    // rejected.
    if (frame_size == 0) throw std::invalid_argument("frames of no cells");
    const auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::vector<CellBuffer> frames;
    // Only whole frames are read: at 2x1 a frame is 20 bytes, so 45 bytes give 2 frames and 5
    // bytes are dropped.
    for (std::size_t at = 0; at + frame_size <= bytes.size(); at += frame_size) {
        CellBuffer frame(width, height);
        for (std::size_t i = 0; i < width * height; ++i) {
            const std::size_t r = at + i * RECORD;
            // Assembled little-endian. The top byte is widened to uint32 before the 24-bit shift,
            // because a uint8 promotes to int and 0x80 << 24 would overflow it.
            const std::uint32_t glyph = byte_at(r) | byte_at(r + 1) << 8 | byte_at(r + 2) << 16 |
                                        static_cast<std::uint32_t>(byte_at(r + 3)) << 24;
            *frame.cell_mut(i % width,
                            i / width) = {static_cast<char32_t>(glyph),
                                          {byte_at(r + 4), byte_at(r + 5), byte_at(r + 6)},
                                          {byte_at(r + 7), byte_at(r + 8), byte_at(r + 9)}};
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::size_t cells_apart(const CellBuffer& a, const CellBuffer& b, int tolerance) {
    if (a.width() != b.width() || a.height() != b.height()) {
        throw std::invalid_argument("frames of different sizes");
    }
    // A pair of colours is near when each of the three channels is within tolerance; a tolerance
    // of 0 demands equal channels.
    const auto near = [tolerance](Rgb x, Rgb y) {
        return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance &&
               std::abs(x.b - y.b) <= tolerance;
    };
    std::size_t apart = 0;
    for (std::size_t i = 0; i < a.cells().size(); ++i) {
        const Cell& x = a.cells()[i];
        const Cell& y = b.cells()[i];
        if (x.glyph != y.glyph || !near(x.fg, y.fg) || !near(x.bg, y.bg)) ++apart;
    }
    return apart;
}

} // namespace termdemo::test
