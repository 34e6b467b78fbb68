// A terminal for the tests to look at: libvterm's screen model, fed the bytes a program
// writes, answering what the screen shows. It understands what a real terminal does (cursor
// moves, 24-bit colours, UTF-8, the automatic wrap at a row end, the alternate screen), so a
// test that asks "what does this stream put on a screen" needs no model of its own.
//
//   TerminalScreen screen(84, 20);
//   screen.feed(bytes);
//   EXPECT_TRUE(test::same_frame(screen.cells(), expected));
#pragma once

#include "engine/buffer.hpp"

#include <cstddef>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace termdemo::test {

class TerminalScreen {
  public:
    // The colours of a cell that nothing has written to; no frame uses them.
    static constexpr Rgb UNWRITTEN_FG{1, 2, 3};
    static constexpr Rgb UNWRITTEN_BG{3, 2, 1};

    TerminalScreen(std::size_t cols, std::size_t rows);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // Passes bytes to the terminal; a sequence may be split across calls.
    void feed(std::string_view bytes);

    [[nodiscard]] std::size_t cols() const { return cols_; }
    [[nodiscard]] std::size_t rows() const { return rows_; }

    // What column x of row y shows: its glyph (a space when empty) and its colours.
    [[nodiscard]] Cell cell(std::size_t x, std::size_t y) const;
    // The whole screen as a cell buffer.
    [[nodiscard]] CellBuffer cells() const;

    // How many escape sequences and control codes the terminal did not understand.
    [[nodiscard]] std::size_t unrecognised() const { return unrecognised_; }

  private:
    VTerm* vterm_;
    VTermScreen* screen_;
    std::size_t cols_;
    std::size_t rows_;
    std::size_t unrecognised_ = 0;
};

} // namespace termdemo::test
