// The terminal session: raw input, the alternate screen, a hidden cursor and a cleared
// screen while the demo runs, and every way back to the terminal as it was found.
//
// The session is entered once and left once, through its guard, between frames. Every
// other way out puts the terminal back too (see session_signals.hpp for the signals):
// - an internal error, on any thread, and running out of memory: the restore hook leaves
//   the alternate screen, shows the cursor and switches raw mode off before the report;
// - a termination or crash signal: the same, and then the process dies of that signal;
// - a stop under job control: the terminal is given back as a quit gives it back, and taken
//   again when the process continues;
// - a failure in the middle of `enter`: what it had done is undone before it returns.
// None of them waits on a terminal that has stopped reading for more than a moment.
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

// The proof that the session is active. Releasing it restores the terminal.
class TerminalGuard {
  public:
    TerminalGuard(TerminalGuard&& other) noexcept;
    TerminalGuard& operator=(TerminalGuard&&) = delete;
    ~TerminalGuard() { restore(); }

    // Clears the screen, shows the cursor, leaves the alternate screen and puts back the
    // terminal mode found at `enter`, as far as no other way out (an internal error's
    // restore) has done so already: nothing is written over an error's report. Only the
    // first call does anything; it never fails (each step is attempted whatever happened to
    // the one before).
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

// The ways the session is left.
enum class Leaving {
    Normal,    // the end of the run, between frames
    UndoEnter, // a failed enter, before anything was drawn
    Emergency, // a signal or an internal error, perhaps in the middle of a frame
    Suspend,   // a stop under job control, perhaps in the middle of a frame
};

// Puts back what the session still holds, the way `how` says: each part (the screen, raw
// mode) is undone at most once, whichever way comes first. Returns whether the screen was
// still taken. Async-signal-safe.
bool leave_session(Leaving how) noexcept;

// A stop under job control: leaves the session as `Leaving::Suspend`, to be taken back by
// `take_session_back`. Async-signal-safe.
void give_session_back_for_stop() noexcept;

// After a stop that gave the session back: raw mode, the alternate screen, the hidden cursor and
// a cleared screen again. Async-signal-safe.
void take_session_back() noexcept;

// Asks for the whole screen to be drawn again (the process continued after a stop).
// Async-signal-safe.
void request_redraw() noexcept;

// Whether a redraw was asked for since the last call.
[[nodiscard]] bool redraw_requested() noexcept;

} // namespace termdemo
