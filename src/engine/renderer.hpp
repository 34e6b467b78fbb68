// Writes the cell buffer to a 24-bit-colour terminal, sending only the cells that changed.
//
// The renderer keeps a copy of the last frame it wrote. A changed cell is written as an
// optional cursor move, an optional colour pair and its glyph in UTF-8; the cursor is moved
// only where a run of changed cells does not continue from the last cell written (the
// terminal's own line wrap carries a run across a row end), and the colour pair only where
// it differs from the last one written. All bytes go through one 65,536-byte buffer.
//
// In a live run each frame that writes anything is bracketed for synchronized output, in the
// same buffered bytes, so that a terminal that knows the mode shows it whole; a frame that
// changes nothing writes nothing, brackets included. The export writes frames unbracketed.
#pragma once

#include "engine/buffer.hpp"

#include <array>
#include <cstddef>
#include <system_error>
#include <vector>

namespace termdemo {

// Whether each frame is bracketed for synchronized output (core/synchronized_output.hpp).
enum class FrameBrackets { none, synchronized };

class Renderer {
  public:
    static constexpr std::size_t OUTPUT_CAPACITY = 65536;

    // Writes to the file descriptor `fd`: in a run, the terminal session's own non-blocking
    // descriptor for the frames, whose fullness is waited out.
    explicit Renderer(int fd, FrameBrackets brackets = FrameBrackets::none);
    // Writes what is still buffered, ignoring errors; drops it while an exception unwinds.
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Writes the frame's changes and flushes. Returns the first I/O error; after one, the
    // previous frame stays as it was.
    [[nodiscard]] std::error_code render(const CellBuffer& buffer);

    // Forgets the previous frame, so the next render writes every cell.
    void drop_previous();

  private:
    void put(const char* data, std::size_t size) {
        if (size <= OUTPUT_CAPACITY - length_) {
            __builtin_memcpy(out_.data() + length_, data, size);
            length_ += size;
        } else {
            put_slow(data, size);
        }
    }
    void put_slow(const char* data, std::size_t size);
    void put_cursor_move(std::size_t row, std::size_t column);
    void put_colour_pair(Rgb fg, Rgb bg);
    void put_glyph(char32_t glyph);
    // Passes the buffered bytes on to the descriptor, waiting while it is full; remembers
    // the first error.
    void drain();

    int fd_;
    FrameBrackets brackets_;
    std::array<char, OUTPUT_CAPACITY> out_{};
    std::size_t length_ = 0;
    std::error_code error_;
    std::vector<Cell> prev_;
    bool has_prev_ = false;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
};

} // namespace termdemo
