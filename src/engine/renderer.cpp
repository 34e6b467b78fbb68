/*
 * Turns cell buffers into terminal bytes. render compares each cell with prev_ and, through put,
 * buffers cursor moves, colour pairs and UTF-8 glyphs in out_. put_slow refills the buffer by
 * calling drain whenever it is full, and drain sends the bytes to fd_. prev_ is updated only after
 * the whole frame has been drained without error. A size change or a call to drop_previous forces
 * the next frame to write every cell.
 */
#include "engine/renderer.hpp"

#include "core/synchronized_output.hpp"
#include "core/write_all.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

namespace termdemo {

namespace {

// "0" to "255", so colour channels are formatted by table lookup.
struct Decimal {
    // Unused digit slots are 0; append_channel copies all three slots and then advances only by
    // length.
    char digits[3];
    std::uint8_t length;
};

constexpr std::array<Decimal, 256> make_decimals() {
    std::array<Decimal, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        Decimal& d = table[v];
        if (v >= 100) {
            // For example, v = 205 gives '2', '0', '5' with length 3.
            d = {{char('0' + v / 100), char('0' + v / 10 % 10), char('0' + v % 10)}, 3};
        } else if (v >= 10) {
            d = {{char('0' + v / 10), char('0' + v % 10), 0}, 2};
        } else {
            d = {{char('0' + v), 0, 0}, 1};
        }
    }
    return table;
}

constexpr std::array<Decimal, 256> DECIMALS = make_decimals();

char* append_channel(char* p, std::uint8_t value) {
    const Decimal& d = DECIMALS[value];
    // Copying all three bytes needs three free bytes at p; the 48-byte text arrays in the callers
    // leave room for that.
    std::memcpy(p, d.digits, 3);
    return p + d.length;
}

char* append_number(char* p, std::size_t value) {
    // Twenty digits hold the largest 64-bit size_t.
    char digits[20];
    std::size_t n = 0;
    // The do-while writes "0" for a value of 0. Digits are collected least significant first and
    // copied out in reverse.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

} // namespace

Renderer::Renderer(int fd, FrameBrackets brackets) : fd_(fd), brackets_(brackets) {}

Renderer::~Renderer() {
    // A frame cut short by an internal error is not finished on the screen the error
    // report is on.
    if (std::uncaught_exceptions() > 0) return;
    drain();
}

void Renderer::drop_previous() {
    prev_.clear();
    has_prev_ = false;
}

void Renderer::drain() {
    if (length_ == 0) return;
    const std::string_view bytes(out_.data(), length_);
    // The length is reset before the error check, so a frame's bytes are discarded even when
    // nothing is written.
    length_ = 0; // bytes that fail to go out are not retried
    // Once an error is recorded, later drains in the same frame send nothing.
    if (error_) return;
    // Signals are not held here: a terminal that stops reading must not keep a termination
    // signal waiting. A restore that cuts a frame cancels the sequence it cut. The session's
    // descriptor is non-blocking: a full terminal is waited for rather than the frame lost.
    if (const int error = write_all(fd_, bytes)) error_ = {error, std::system_category()};
}

void Renderer::put_slow(const char* data, std::size_t size) {
    while (size > 0) {
        // For example, with length_ = 65530 and size = 10, six bytes fill the buffer, the buffer
        // is drained, and the last four bytes start it again.
        if (length_ == OUTPUT_CAPACITY) drain();
        const std::size_t chunk = std::min(size, OUTPUT_CAPACITY - length_);
        std::memcpy(out_.data() + length_, data, chunk);
        length_ += chunk;
        data += chunk;
        size -= chunk;
    }
}

void Renderer::put_cursor_move(std::size_t row, std::size_t column) {
    char text[48] = "\x1b[";
    // Terminal coordinates are 1-based, so row 0 and column 0 become "\x1b[1;1H".
    char* p = append_number(text + 2, row + 1);
    *p++ = ';';
    p = append_number(p, column + 1);
    *p++ = 'H';
    put(text, static_cast<std::size_t>(p - text));
}

void Renderer::put_colour_pair(Rgb fg, Rgb bg) {
    char text[48] = "\x1b[38;2;";
    char* p = text + 7;
    p = append_channel(p, fg.r);
    *p++ = ';';
    p = append_channel(p, fg.g);
    *p++ = ';';
    p = append_channel(p, fg.b);
    // 'm', ESC and "[48;2;" make 8 bytes. The longest pair is 38 bytes, within the array.
    std::memcpy(p, "m\x1b[48;2;", 8);
    p += 8;
    p = append_channel(p, bg.r);
    *p++ = ';';
    p = append_channel(p, bg.g);
    *p++ = ';';
    p = append_channel(p, bg.b);
    *p++ = 'm';
    put(text, static_cast<std::size_t>(p - text));
}

void Renderer::put_glyph(char32_t glyph) {
    auto c = static_cast<std::uint32_t>(glyph);
    // Surrogates and values above U+10FFFF cannot be encoded, so U+FFFD is sent instead.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD; // not a scalar value
    char text[4];
    std::size_t n;
    if (c < 0x80) {
        text[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        text[0] = static_cast<char>(0xC0 | (c >> 6));
        text[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        // For example, U+2580 becomes the bytes E2 96 80.
        text[0] = static_cast<char>(0xE0 | (c >> 12));
        text[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        text[0] = static_cast<char>(0xF0 | (c >> 18));
        text[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    put(text, n);
}

std::error_code Renderer::render(const CellBuffer& buffer) {
    const std::size_t width = buffer.width();
    const std::size_t height = buffer.height();
    // After a size change, prev_ no longer lines up with the cells, so the whole frame is redrawn.
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        drop_previous();
    }
    // Each frame starts without an error, so an earlier failure does not stop this frame.
    error_.clear();

    const std::span<const Cell> cells = buffer.cells();
    const bool diff = has_prev_ && prev_.size() == cells.size();
    bool written = false;
    std::size_t cursor = 0;
    Rgb last_fg;
    Rgb last_bg;
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t row_start = y * width;
        for (std::size_t i = row_start; i < row_start + width; ++i) {
            const Cell& cell = cells[i];
            if (diff && cell == prev_[i]) continue;
            // The first changed cell always gets a cursor move and a colour pair. After that, a
            // move is needed only after a skipped cell; at a row end, cursor equals the next row's
            // first index, so the run continues.
            if (!written || cursor != i) {
                if (!written && brackets_ == FrameBrackets::synchronized) {
                    put(BEGIN_SYNCHRONIZED_UPDATE.data(), BEGIN_SYNCHRONIZED_UPDATE.size());
                }
                put_cursor_move(y, i - row_start);
                put_colour_pair(cell.fg, cell.bg);
                written = true;
            } else if (cell.fg != last_fg || cell.bg != last_bg) {
                put_colour_pair(cell.fg, cell.bg);
            }
            put_glyph(cell.glyph);
            cursor = i + 1;
            last_fg = cell.fg;
            last_bg = cell.bg;
        }
        // error_ can only be set by a drain inside put_slow. The bytes already buffered are
        // dropped and prev_ stays unchanged.
        if (error_) {
            length_ = 0;
            return error_;
        }
    }

    // The end bracket is sent only when a begin bracket was sent, so a frame with no changes
    // writes no bytes.
    if (written && brackets_ == FrameBrackets::synchronized) {
        put(END_SYNCHRONIZED_UPDATE.data(), END_SYNCHRONIZED_UPDATE.size());
    }
    // The frame becomes the previous one only once it has gone out in full.
    drain();
    if (error_) return error_;
    // When the counts match, prev_ is overwritten in place; otherwise it is rebuilt and marked
    // valid.
    if (diff) {
        std::copy(cells.begin(), cells.end(), prev_.begin());
    } else {
        prev_.assign(cells.begin(), cells.end());
        has_prev_ = true;
    }
    return {};
}

} // namespace termdemo
