/*
 * Wraps a libvterm terminal and its screen layer. Construction turns on UTF-8, sets the unwritten
 * colours as defaults, enables the alternate screen and installs counters for unhandled sequences,
 * then resets the screen so those defaults take hold. feed() passes bytes on in bounded pieces.
 * cell() reads a position back, converting its colours to RGB through the screen, so default and
 * indexed colours come out as values.
 */
#include "support/terminal_screen.hpp"

#include <stdexcept>
#include <vterm.h>

namespace termdemo::test {

namespace {

VTermColor vterm_colour(Rgb c) {
    VTermColor colour;
    vterm_color_rgb(&colour, c.r, c.g, c.b);
    return colour;
}

Rgb rgb(const VTermScreen* screen, VTermColor colour) {
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

// Counts every sequence that reaches the fallbacks, that is, that the screen did not handle.
int count_control(unsigned char, void* user) {
    // user is the address of unrecognised_, registered with these fallbacks; returning 1 tells
    // libvterm the sequence was dealt with.
    ++*static_cast<std::size_t*>(user);
    return 1;
}
int count_escape(const char*, size_t, void* user) {
    ++*static_cast<std::size_t*>(user);
    return 1;
}
int count_csi(const char*, const long[], int, const char*, char, void* user) {
    ++*static_cast<std::size_t*>(user);
    return 1;
}
int count_string(const char*, size_t, void* user) {
    ++*static_cast<std::size_t*>(user);
    return 1;
}

// The text slot and the last slot stay null, so plain text is never counted; every other slot adds
// one to the counter.
const VTermParserCallbacks FALLBACKS = {
    nullptr, count_control, count_escape, count_csi, count_string, count_string, nullptr,
};

} // namespace

TerminalScreen::TerminalScreen(std::size_t cols, std::size_t rows)
    : vterm_(vterm_new(static_cast<int>(rows), static_cast<int>(cols))), screen_(nullptr),
      cols_(cols), rows_(rows) {
    if (vterm_ == nullptr) throw std::runtime_error("libvterm could not make a terminal");
    vterm_set_utf8(vterm_, 1);
    VTermState* state = vterm_obtain_state(vterm_);
    const VTermColor fg = vterm_colour(UNWRITTEN_FG);
    const VTermColor bg = vterm_colour(UNWRITTEN_BG);
    vterm_state_set_default_colors(state, &fg, &bg);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_unrecognised_fallbacks(screen_, &FALLBACKS, &unrecognised_);
    // The reset comes after the default colours are set so that it clears the cells to them.
    vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() {
    vterm_free(vterm_);
}

void TerminalScreen::feed(std::string_view bytes) {
    // libvterm decodes the text of each write into an array on the stack, four bytes per
    // input byte: megabytes at once would overflow it.
    constexpr std::size_t PIECE = 4096;
    // Splitting at any byte is allowed because libvterm keeps a partial sequence or character
    // between writes.
    for (std::size_t at = 0; at < bytes.size(); at += PIECE) {
        const std::string_view piece = bytes.substr(at, PIECE);
        vterm_input_write(vterm_, piece.data(), piece.size());
    }
}

Cell TerminalScreen::cell(std::size_t x, std::size_t y) const {
    VTermScreenCell shown{};
    // Bounds are checked before asking libvterm, which takes the row first; a zero return from it
    // also counts as out of range.
    if (x >= cols_ || y >= rows_ ||
        vterm_screen_get_cell(screen_, {static_cast<int>(y), static_cast<int>(x)}, &shown) == 0) {
        throw std::out_of_range("no such cell on the terminal");
    }
    // Only the first code point is kept, so combining characters are dropped; an empty cell reads
    // as a space.
    const char32_t glyph = shown.chars[0] == 0 ? U' ' : static_cast<char32_t>(shown.chars[0]);
    return {glyph, rgb(screen_, shown.fg), rgb(screen_, shown.bg)};
}

CellBuffer TerminalScreen::cells() const {
    CellBuffer buffer(cols_, rows_);
    for (std::size_t y = 0; y < rows_; ++y) {
        for (std::size_t x = 0; x < cols_; ++x)
            *buffer.cell_mut(x, y) = cell(x, y);
    }
    return buffer;
}

} // namespace termdemo::test
