// The terminal session: raw input, the alternate screen, a hidden cursor and a cleared
// screen while the demo runs, and every way back to the terminal as it was found.
//
// The session is entered once and left once, through its guard. Three other ways out put
// the terminal back as well:
// - an internal error, on any thread: the restore hook leaves the alternate screen, shows
//   the cursor and switches raw mode off before the report is written;
// - a termination signal from outside (SIGTERM, SIGHUP, or SIGINT or SIGQUIT by kill): the
//   same steps, with async-signal-safe calls only, and then the signal is raised again with
//   its default action, so the parent still sees the real cause of death. A signal that
//   was ignored when the session began (a run under nohup) stays ignored.
// - a failure in the middle of `enter`: what it had done is undone before it returns.
#pragma once

#include "main/io_result.hpp"

#include <cstdint>
#include <string_view>
#include <unistd.h>

namespace termdemo {

inline constexpr std::string_view ENTER_ALTERNATE_SCREEN = "\x1b[?1049h";
inline constexpr std::string_view LEAVE_ALTERNATE_SCREEN = "\x1b[?1049l";
inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
inline constexpr std::string_view CLEAR_SCREEN = "\x1b[2J";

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

// The proof that the session is active. Releasing it restores the terminal.
class TerminalGuard {
  public:
    TerminalGuard(TerminalGuard&& other) noexcept;
    TerminalGuard& operator=(TerminalGuard&&) = delete;
    ~TerminalGuard() { restore(); }

    // Clears the screen, shows the cursor, leaves the alternate screen and puts back the
    // terminal mode found at `enter`. Only the first call does anything; it never fails
    // (each step is attempted whatever happened to the one before).
    void restore() noexcept;

    [[nodiscard]] bool active() const { return active_; }

  private:
    friend IoResult<TerminalGuard> enter(Terminal terminal);
    explicit TerminalGuard(Terminal terminal) : terminal_(terminal), active_(true) {}

    Terminal terminal_;
    bool active_ = false;
};

// Switches `terminal.input` to raw mode, then enters the alternate screen, hides the
// cursor and clears the screen on `terminal.output`. Returns the first error, after undoing
// what was done. One session at a time.
[[nodiscard]] IoResult<TerminalGuard> enter(Terminal terminal = {});

// Makes internal errors, on any thread, restore the terminal before they are reported.
// The first step of the program.
void install_restore_hook();

} // namespace termdemo
