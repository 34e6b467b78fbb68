/*
 * Draws each requested time of the replay as one frame and writes it to standard output as cell
 * records, PPM or ANSI; the first failed write is reported and ends the export with status 1.
 */
#include "export/frames.hpp"

#include "engine/frame_encoding.hpp"
#include "engine/renderer.hpp"
#include "export/io.hpp"
#include "scenes/frame_replay.hpp"

#include <system_error>
#include <unistd.h>
#include <vector>

namespace termdemo {

namespace {

std::error_code write_frame(const CellBuffer& frame, Format format, Renderer& renderer,
                            std::vector<unsigned char>& bytes) {
    // One buffer serves every frame, so it is cleared here and holds only this frame's bytes when
    // they are written.
    bytes.clear();
    switch (format) {
    case Format::cells:
        append_cell_records(frame, bytes);
        break;
    case Format::ppm:
        append_ppm(frame, bytes);
        break;
    case Format::ansi:
        // The renderer writes the ANSI form to standard output itself and returns its own error,
        // so nothing goes through the buffer.
        return renderer.render(frame);
    }
    return write_bytes(STDOUT_FILENO, bytes);
}

} // namespace

int export_frames(const FramesRequest& request) {
    FrameReplay replay(request.width, request.height);
    Renderer renderer(STDOUT_FILENO);
    std::vector<unsigned char> bytes;
    for (const float t : request.times) {
        if (const std::error_code error =
                write_frame(replay.draw(t), request.format, renderer, bytes)) {
            report_error(error.message());
            return 1;
        }
    }
    return 0;
}

} // namespace termdemo
