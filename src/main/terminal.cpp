#include "main/terminal.hpp"

#include "engine/panic.hpp"
#include "engine/posix_io.hpp"
#include "main/internal_error.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <utility>

namespace termdemo {

namespace {

// What the signal handlers and the restore hook need. Each is set before the state it
// describes comes into force, so a handler that runs at any moment finds what to undo.
termios saved_mode;                    // the mode found at enter, put back on the way out
std::atomic<int> session_input{-1};    // where raw mode is on
std::atomic<int> session_output{-1};   // where the session's sequences go
std::atomic<bool> raw_mode_on{false};  // saved_mode must be put back
std::atomic<bool> screen_taken{false}; // alternate screen and hidden cursor may be in force

// The actions found at enter, put back at restore. Main thread only.
std::array<struct sigaction, TERMINATION_SIGNALS.size()> previous_actions;
std::array<bool, TERMINATION_SIGNALS.size()> handler_installed{};

// Every write here goes straight to the descriptor: a sequence is flushed once written.
void write_dropping_errors(int fd, std::string_view bytes) noexcept {
    const int saved_errno = errno;
    static_cast<void>(write_all(fd, bytes));
    errno = saved_errno;
}

// The classic full raw mode: no line editing, echo or signal keys (Ctrl-C arrives as a
// byte), no input translation or flow control, no output post-processing, 8-bit
// characters, and a read returns as soon as one byte is there.
std::error_code enable_raw_mode(int fd) {
    termios mode;
    if (::tcgetattr(fd, &mode) != 0) return last_system_error();
    saved_mode = mode;
    session_input.store(fd);
    ::cfmakeraw(&mode);
    raw_mode_on.store(true);
    if (::tcsetattr(fd, TCSAFLUSH, &mode) != 0) {
        const std::error_code error = last_system_error();
        raw_mode_on.store(false);
        return error;
    }
    return {};
}

// Puts back the mode found at enter; keys typed but not yet read are dropped with it.
void disable_raw_mode() noexcept {
    if (raw_mode_on.exchange(false)) {
        const int saved_errno = errno;
        ::tcsetattr(session_input.load(), TCSAFLUSH, &saved_mode);
        errno = saved_errno;
    }
}

// The emergency way back: leave the alternate screen, show the cursor, raw mode off. Only
// write(2) and tcsetattr(3), each at most once per session. Async-signal-safe.
void restore_in_emergency() noexcept {
    if (screen_taken.exchange(false)) {
        write_dropping_errors(session_output.load(), LEAVE_ALTERNATE_SCREEN);
        write_dropping_errors(session_output.load(), SHOW_CURSOR);
    }
    if (raw_mode_on.exchange(false)) {
        const int saved_errno = errno;
        ::tcsetattr(session_input.load(), TCSANOW, &saved_mode);
        errno = saved_errno;
    }
}

extern "C" void on_termination_signal(int signal_number) {
    restore_in_emergency();
    // SA_RESETHAND has put the default action back; the signal is blocked until this
    // handler returns, and then ends the process.
    ::raise(signal_number);
}

void install_termination_handlers() {
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : TERMINATION_SIGNALS)
        sigaddset(&action.sa_mask, signal_number);
    for (std::size_t i = 0; i < TERMINATION_SIGNALS.size(); ++i) {
        handler_installed[i] = false;
        if (::sigaction(TERMINATION_SIGNALS[i], nullptr, &previous_actions[i]) != 0) continue;
        if (previous_actions[i].sa_handler == SIG_IGN) continue; // ignored stays ignored
        handler_installed[i] = ::sigaction(TERMINATION_SIGNALS[i], &action, nullptr) == 0;
    }
}

void remove_termination_handlers() noexcept {
    for (std::size_t i = 0; i < TERMINATION_SIGNALS.size(); ++i) {
        if (!handler_installed[i]) continue;
        ::sigaction(TERMINATION_SIGNALS[i], &previous_actions[i], nullptr);
        handler_installed[i] = false;
    }
}

// Undoes a half-done enter: cursor shown, alternate screen left, raw mode off.
void undo_enter(Terminal terminal) noexcept {
    const TerminationSignalsHeld held;
    screen_taken.store(false);
    write_dropping_errors(terminal.output, SHOW_CURSOR);
    write_dropping_errors(terminal.output, LEAVE_ALTERNATE_SCREEN);
    disable_raw_mode();
    remove_termination_handlers();
}

} // namespace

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
    const TerminationSignalsHeld held;
    screen_taken.store(false);
    write_dropping_errors(terminal_.output, CLEAR_SCREEN);
    write_dropping_errors(terminal_.output, SHOW_CURSOR);
    write_dropping_errors(terminal_.output, LEAVE_ALTERNATE_SCREEN);
    disable_raw_mode();
    remove_termination_handlers();
}

IoResult<TerminalGuard> enter(Terminal terminal) {
    if (raw_mode_on.load() || screen_taken.load()) panic("terminal session entered twice");
    session_output.store(terminal.output);
    install_termination_handlers();
    if (const std::error_code error = enable_raw_mode(terminal.input)) {
        remove_termination_handlers();
        return error;
    }
    screen_taken.store(true);
    for (const std::string_view sequence : {ENTER_ALTERNATE_SCREEN, HIDE_CURSOR, CLEAR_SCREEN}) {
        if (const int error = write_all(terminal.output, sequence)) {
            undo_enter(terminal);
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
