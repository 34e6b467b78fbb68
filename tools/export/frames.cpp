#include "export/frames.hpp"

#include "engine/buffer.hpp"
#include "engine/renderer.hpp"
#include "export/io.hpp"
#include "scenes/timeline.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace termdemo {

namespace {

std::error_code write_cells(const CellBuffer& buffer, std::vector<unsigned char>& bytes) {
    bytes.clear();
    for (const Cell& cell : buffer.cells()) {
        const auto glyph = static_cast<std::uint32_t>(cell.glyph);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<unsigned char>(glyph >> shift));
        }
        for (const Rgb c : {cell.fg, cell.bg})
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
    return write_bytes(STDOUT_FILENO, bytes);
}

// Each cell is two pixels: the colour the terminal shows in its upper and lower half.
std::error_code write_ppm(const CellBuffer& buffer, std::vector<unsigned char>& bytes) {
    bytes.clear();
    const std::string header = "P6\n" + std::to_string(buffer.width()) + " " +
                               std::to_string(2 * buffer.height()) + "\n255\n";
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (std::size_t py = 0; py < 2 * buffer.height(); ++py) {
        for (std::size_t x = 0; x < buffer.width(); ++x) {
            const CellHalves halves = shown_halves(*buffer.cell(x, py / 2));
            const Rgb c = py % 2 == 0 ? halves.upper : halves.lower;
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
        }
    }
    return write_bytes(STDOUT_FILENO, bytes);
}

} // namespace

int run_frames(const FramesRequest& request) {
    auto state = std::make_unique<DemoState>();
    CellBuffer buffer(request.width, request.height);
    Renderer renderer(STDOUT_FILENO);
    std::vector<unsigned char> bytes;
    for (const float t : request.times) {
        draw_demo_frame(*state, buffer, t);
        std::error_code error;
        switch (request.format) {
        case Format::cells:
            error = write_cells(buffer, bytes);
            break;
        case Format::ppm:
            error = write_ppm(buffer, bytes);
            break;
        case Format::ansi:
            error = renderer.render(buffer);
            break;
        }
        if (error) {
            report_error(error.message());
            return 1;
        }
    }
    return 0;
}

} // namespace termdemo
