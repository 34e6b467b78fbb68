#include "platform/terminal.hpp"

#include "core/panic.hpp"
#include "platform/posix_io.hpp"
#include "platform/internal_error.hpp"
#include "platform/session_signals.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <sys/ioctl.h>
#include <termios.h>
#include <utility>

namespace termdemo {

namespace {

// What the signal handlers and the restore hook need. Each is set before the state it
// describes comes into force, so a handler that runs at any moment finds what to undo.
termios saved_mode;                      // the mode found at enter, put back on the way out
termios session_mode;                    // raw mode, set again after a stop
std::atomic<int> session_input{-1};      // where raw mode is on
std::atomic<int> session_output{-1};     // where the session's sequences go
std::atomic<bool> raw_mode_on{false};    // saved_mode must be put back
std::atomic<bool> screen_taken{false};   // alternate screen and hidden cursor may be in force
std::atomic<bool> given_back{false};     // a stop left the session, to be taken back
std::atomic<bool> redraw_pending{false}; // the screen must be drawn again in full

// How each way out differs.
struct WayBack {
    // The terminal may hold a frame cut short: drop what it has not shown yet, so there is
    // room for the restore at once, and cancel the sequence that was cut.
    bool discard_unsent_output;
    // Written in this order, in one write; empty ones are skipped.
    std::array<std::string_view, 4> sequences;
    // How long a terminal that takes nothing is waited for, in all.
    int patience_ms;
};

// A normal end waits for a slow terminal to take the last frame; the others have made
// room first and only wait a moment.
constexpr int SLOW_TERMINAL_MS = 5000;
constexpr int MOMENT_MS = 200;

constexpr WayBack way_back(Leaving how) {
    switch (how) {
    case Leaving::Normal:
        return {false, {CLEAR_SCREEN, SHOW_CURSOR, LEAVE_ALTERNATE_SCREEN}, SLOW_TERMINAL_MS};
    case Leaving::UndoEnter:
        return {false, {SHOW_CURSOR, LEAVE_ALTERNATE_SCREEN}, SLOW_TERMINAL_MS};
    case Leaving::Emergency:
        return {true, {CANCEL_SEQUENCE, LEAVE_ALTERNATE_SCREEN, SHOW_CURSOR}, MOMENT_MS};
    case Leaving::Suspend:
        return {
            true, {CANCEL_SEQUENCE, CLEAR_SCREEN, SHOW_CURSOR, LEAVE_ALTERNATE_SCREEN}, MOMENT_MS};
    }
    return {};
}

// Writes `sequences` as one piece, dropping errors. Async-signal-safe.
void write_sequences(int fd, const std::array<std::string_view, 4>& sequences, int patience_ms) {
    char bytes[64];
    std::size_t length = 0;
    for (const std::string_view sequence : sequences) {
        for (const char c : sequence)
            bytes[length++] = c;
    }
    static_cast<void>(write_all_within(fd, {bytes, length}, patience_ms));
}

// The classic full raw mode: no line editing, echo or signal keys (Ctrl-C arrives as a
// byte), no input translation or flow control, no output post-processing, 8-bit
// characters, and a read returns as soon as one byte is there.
std::error_code enable_raw_mode(int fd) {
    termios mode;
    if (::tcgetattr(fd, &mode) != 0) return last_system_error();
    saved_mode = mode;
    ::cfmakeraw(&mode);
    session_mode = mode;
    session_input.store(fd);
    raw_mode_on.store(true);
    if (::tcsetattr(fd, TCSAFLUSH, &mode) != 0) {
        const std::error_code error = last_system_error();
        raw_mode_on.store(false);
        return error;
    }
    return {};
}

void restore_in_emergency() noexcept {
    static_cast<void>(leave_session(Leaving::Emergency));
}

} // namespace

bool leave_session(Leaving how) noexcept {
    const WayBack steps = way_back(how);
    const int saved_errno = errno;
    const bool had_screen = screen_taken.exchange(false);
    if (had_screen) {
        const int output = session_output.load();
        if (steps.discard_unsent_output) ::tcflush(output, TCOFLUSH);
        write_sequences(output, steps.sequences, steps.patience_ms);
    }
    if (raw_mode_on.exchange(false)) {
        // Without waiting for output, and keys typed for the demo do not reach the shell.
        const int input = session_input.load();
        ::tcflush(input, TCIFLUSH);
        ::tcsetattr(input, TCSANOW, &saved_mode);
    }
    errno = saved_errno;
    return had_screen;
}

void take_session_back() noexcept {
    if (!given_back.exchange(false)) return;
    const int saved_errno = errno;
    // Raw mode first: in the background, changing the mode stops the process until it is in
    // the foreground again, before anything is drawn.
    raw_mode_on.store(true);
    ::tcsetattr(session_input.load(), TCSANOW, &session_mode);
    screen_taken.store(true);
    write_sequences(session_output.load(), {ENTER_ALTERNATE_SCREEN, HIDE_CURSOR, CLEAR_SCREEN},
                    MOMENT_MS);
    errno = saved_errno;
}

void give_session_back_for_stop() noexcept {
    if (leave_session(Leaving::Suspend)) given_back.store(true);
}

void request_redraw() noexcept {
    redraw_pending.store(true);
}

bool redraw_requested() noexcept {
    return redraw_pending.exchange(false);
}

IoResult<TerminalSize> terminal_size(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return last_system_error();
    return TerminalSize{size.ws_col, size.ws_row};
}

TerminalGuard::TerminalGuard(TerminalGuard&& other) noexcept
    : terminal_(other.terminal_), active_(std::exchange(other.active_, false)) {}

void TerminalGuard::restore() noexcept {
    if (!active_) return;
    active_ = false;
    const SignalsHeld held(SESSION_SIGNALS);
    // After an internal error the hook has already left the screen: nothing is written
    // over its report.
    static_cast<void>(leave_session(Leaving::Normal));
    given_back.store(false);
    remove_session_handlers();
}

IoResult<TerminalGuard> enter(Terminal terminal) {
    if (raw_mode_on.load() || screen_taken.load()) panic("terminal session entered twice");
    const SignalsHeld held(SESSION_SIGNALS);
    session_output.store(terminal.output);
    given_back.store(false);
    redraw_pending.store(false);
    install_session_handlers();
    if (const std::error_code error = enable_raw_mode(terminal.input)) {
        remove_session_handlers();
        return error;
    }
    screen_taken.store(true);
    for (const std::string_view sequence : {ENTER_ALTERNATE_SCREEN, HIDE_CURSOR, CLEAR_SCREEN}) {
        if (const int error = write_all(terminal.output, sequence)) {
            static_cast<void>(leave_session(Leaving::UndoEnter));
            remove_session_handlers();
            return std::error_code(error, std::system_category());
        }
    }
    return TerminalGuard(terminal);
}

void install_restore_hook() {
    set_panic_hook(&restore_in_emergency);
    std::set_terminate(&terminate_after_restore);
}

} // namespace termdemo
