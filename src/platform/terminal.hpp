// The terminal the demo runs in: its descriptors, its size, and the sequences the session
// writes to it (the session itself is in session.hpp).
#pragma once

#include "platform/io_result.hpp"

#include <cstdint>
#include <string_view>
#include <unistd.h>

namespace termdemo {

inline constexpr std::string_view ENTER_ALTERNATE_SCREEN = "\x1b[?1049h";
inline constexpr std::string_view LEAVE_ALTERNATE_SCREEN = "\x1b[?1049l";
inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
inline constexpr std::string_view CLEAR_SCREEN = "\x1b[2J";
// CAN: cancels an escape sequence in progress, so the sequences after it are understood even
// when the terminal last received a frame cut short.
inline constexpr std::string_view CANCEL_SEQUENCE = "\x18";

struct TerminalSize {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    friend constexpr bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The smallest terminal the demo runs in.
inline constexpr std::uint16_t MIN_COLS = 84;
inline constexpr std::uint16_t MIN_ROWS = 20;

[[nodiscard]] constexpr bool too_small(TerminalSize size) {
    return size.cols < MIN_COLS || size.rows < MIN_ROWS;
}

// The descriptors of the session: keys are read from `input`, which raw mode applies to;
// the size is asked of `output`, and every sequence and frame is written to it.
struct Terminal {
    int input = STDIN_FILENO;
    int output = STDOUT_FILENO;
};

// The size of the terminal on `fd`.
[[nodiscard]] IoResult<TerminalSize> terminal_size(int fd);

} // namespace termdemo
