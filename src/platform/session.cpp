#include "platform/session.hpp"

#include "core/panic.hpp"
#include "core/synchronized_output.hpp"
#include "core/write_all.hpp"
#include "platform/internal_error.hpp"
#include "platform/session_signals.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace termdemo {

namespace {

// What the signal handlers and the restore hook need. Each is set before the state it
// describes comes into force, so a handler that runs at any moment finds what to undo.
termios saved_mode;                  // the mode found at enter, put back on the way out
termios session_mode;                // raw mode, set again after a stop
std::atomic<int> session_input{-1};  // where raw mode is on
std::atomic<int> session_output{-1}; // where the session's sequences go
std::atomic<SessionState> state{SessionState::not_entered};
std::atomic<bool> redraw_pending{false}; // the screen must be drawn again in full
// Where frames go (-1: straight to session_output), /dev/null to cut them off with, and
// whether a stop has cut them off.
std::atomic<int> frame_descriptor{-1};
std::atomic<int> nowhere{-1};
std::atomic<bool> frames_cut_off{false};
static_assert(std::atomic<SessionState>::is_always_lock_free);

// A normal end waits for a slow terminal to take the last frame; the others have made
// room first and only wait a moment.
constexpr int SLOW_TERMINAL_MS = 5000;
constexpr int MOMENT_MS = 200;

// How each way out differs (the table in session.hpp).
struct WayBack {
    // The terminal may hold a frame cut short: drop what it has not shown yet, so there is
    // room for the restore at once, and cancel the sequence that was cut.
    bool discard_unsent_output;
    // Written in this order, in one write; empty ones are skipped.
    std::array<std::string_view, 5> sequences;
    // How long a terminal that takes nothing is waited for, in all.
    int patience_ms;
};

constexpr WayBack way_back(Leaving how) {
    switch (how) {
    case Leaving::Normal:
        return {false, {CLEAR_SCREEN, SHOW_CURSOR, LEAVE_ALTERNATE_SCREEN}, SLOW_TERMINAL_MS};
    case Leaving::UndoEnter:
        return {false, {SHOW_CURSOR, LEAVE_ALTERNATE_SCREEN}, SLOW_TERMINAL_MS};
    case Leaving::Emergency:
        return {true,
                {CANCEL_SEQUENCE, END_SYNCHRONIZED_UPDATE, LEAVE_ALTERNATE_SCREEN, SHOW_CURSOR},
                MOMENT_MS};
    case Leaving::Suspend:
        return {true,
                {CANCEL_SEQUENCE, END_SYNCHRONIZED_UPDATE, CLEAR_SCREEN, SHOW_CURSOR,
                 LEAVE_ALTERNATE_SCREEN},
                MOMENT_MS};
    }
    return {};
}

// Writes `sequences` as one piece, dropping errors. Async-signal-safe.
void write_sequences(const std::array<std::string_view, 5>& sequences, int patience_ms) {
    char bytes[64];
    std::size_t length = 0;
    for (const std::string_view sequence : sequences) {
        for (const char c : sequence)
            bytes[length++] = c;
    }
    static_cast<void>(write_all_within(session_output.load(), {bytes, length}, patience_ms));
}

// Raw mode off at once, without waiting for output; keys typed for the demo do not reach
// the shell.
void give_back_mode() noexcept {
    const int input = session_input.load();
    ::tcflush(input, TCIFLUSH);
    ::tcsetattr(input, TCSANOW, &saved_mode);
}

void give_back_screen(const WayBack& steps) noexcept {
    if (steps.discard_unsent_output) ::tcflush(session_output.load(), TCOFLUSH);
    write_sequences(steps.sequences, steps.patience_ms);
}

// Points the frames' descriptor at `target`, where they have one of their own.
void point_frames_at(int target) noexcept {
    const int frames = frame_descriptor.load();
    if (frames >= 0 && target >= 0) ::dup3(target, frames, O_CLOEXEC);
}

// Moves the state from `from` to `to`; whether it was in `from`.
bool move(SessionState from, SessionState to) noexcept {
    return state.compare_exchange_strong(from, to);
}

// The session's own descriptor for the terminal on `fd`: a new open file description, made
// non-blocking, so that bounded writes never change the flags of the one the shell shares.
// -1 where the terminal cannot be opened again (then `fd` itself is written to).
int open_own_output(int fd) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int own = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) return -1;
    struct stat ours {};
    struct stat theirs {};
    const bool same = ::fstat(own, &ours) == 0 && ::fstat(fd, &theirs) == 0 &&
                      ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino &&
                      ours.st_rdev == theirs.st_rdev;
    if (same) return own;
    ::close(own);
    return -1;
}

void restore_in_emergency() noexcept {
    static_cast<void>(leave_session(Leaving::Emergency));
}

} // namespace

SessionState session_state() noexcept {
    return state.load();
}

bool leave_session(Leaving how) noexcept {
    const WayBack steps = way_back(how);
    const int saved_errno = errno;
    bool had_screen = false;
    switch (how) {
    case Leaving::Suspend:
        had_screen = move(SessionState::running, SessionState::given_back);
        if (had_screen) {
            // The frame being written, if any, goes on to nowhere: it is not finished on the
            // screen taken back after the stop, where its bracket is closed.
            frames_cut_off.store(true);
            point_frames_at(nowhere.load());
            give_back_mode();
            give_back_screen(steps);
        }
        break;
    case Leaving::Normal:
    case Leaving::UndoEnter:
        had_screen = move(SessionState::running, SessionState::leaving);
        if (had_screen) {
            give_back_mode();
            give_back_screen(steps);
            move(SessionState::leaving, SessionState::left);
        } else {
            move(SessionState::given_back, SessionState::left);
        }
        break;
    case Leaving::Emergency: {
        // Also in the middle of a normal end, which may be waiting on the terminal: the
        // mode once more and the emergency's bytes, within a moment.
        SessionState before = state.load();
        while ((before == SessionState::running || before == SessionState::leaving ||
                before == SessionState::given_back) &&
               !state.compare_exchange_weak(before, SessionState::left)) {
        }
        had_screen = before == SessionState::running || before == SessionState::leaving;
        if (had_screen) {
            give_back_mode();
            give_back_screen(steps);
        }
        break;
    }
    }
    errno = saved_errno;
    return had_screen;
}

void take_session_back() noexcept {
    const int saved_errno = errno;
    // Raw mode first: in the background, changing the mode stops the process until it is in
    // the foreground again, before anything is drawn.
    if (move(SessionState::given_back, SessionState::running)) {
        ::tcsetattr(session_input.load(), TCSANOW, &session_mode);
        write_sequences({ENTER_ALTERNATE_SCREEN, HIDE_CURSOR, CLEAR_SCREEN}, MOMENT_MS);
    }
    errno = saved_errno;
}

void request_redraw() noexcept {
    redraw_pending.store(true);
}

bool redraw_requested() noexcept {
    if (!redraw_pending.exchange(false)) return false;
    // A stop that comes after this still cuts the frames off again, and asks for a redraw
    // of its own.
    if (frames_cut_off.exchange(false)) point_frames_at(session_output.load());
    return true;
}

TerminalGuard::TerminalGuard(TerminalGuard&& other) noexcept
    : output_(other.output_), own_output_(std::exchange(other.own_output_, false)),
      frames_(other.frames_), own_frames_(std::exchange(other.own_frames_, false)),
      active_(std::exchange(other.active_, false)) {}

TerminalGuard::~TerminalGuard() {
    restore();
    if (own_frames_) {
        frame_descriptor.store(-1);
        ::close(frames_);
        ::close(nowhere.exchange(-1));
    }
    if (own_output_) ::close(output_);
}

void TerminalGuard::restore() noexcept {
    if (!active_) return;
    active_ = false;
    // After an internal error the hook has already left the screen: nothing is written
    // over its report.
    static_cast<void>(leave_session(Leaving::Normal));
    remove_session_handlers();
}

IoResult<TerminalGuard> enter(Terminal terminal) {
    const SessionState now = state.load();
    if (now != SessionState::not_entered && now != SessionState::left) {
        panic("terminal session entered twice");
    }
    const int own = open_own_output(terminal.output);
    const int output = own >= 0 ? own : terminal.output;
    TerminalGuard guard(output, own >= 0);
    guard.active_ = false; // nothing to restore until the session runs
    // The frames' own descriptor, and /dev/null to point it at while stopped. Where there are
    // no descriptors left for them, frames go to `output` and a stop cannot cut them off.
    const int frames = ::fcntl(output, F_DUPFD_CLOEXEC, 0);
    const int discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (frames >= 0 && discard >= 0) {
        guard.frames_ = frames;
        guard.own_frames_ = true;
        nowhere.store(discard);
        frame_descriptor.store(frames);
    } else {
        if (frames >= 0) ::close(frames);
        if (discard >= 0) ::close(discard);
    }
    frames_cut_off.store(false);

    termios mode;
    if (::tcgetattr(terminal.input, &mode) != 0) return last_system_error();
    saved_mode = mode;
    ::cfmakeraw(&mode);
    session_mode = mode;
    session_input.store(terminal.input);
    session_output.store(output);
    redraw_pending.store(false);
    install_session_handlers();

    // Running from here on: a signal at any moment gives back what there is.
    state.store(SessionState::running);
    guard.active_ = true;
    if (::tcsetattr(terminal.input, TCSANOW, &mode) != 0) {
        const std::error_code error = last_system_error();
        state.store(SessionState::left);
        guard.active_ = false;
        remove_session_handlers();
        return error;
    }
    // Keys typed before the demo started are not the demo's.
    ::tcflush(terminal.input, TCIFLUSH);
    // A terminal that does not read yet is waited for: a termination signal ends the wait.
    if (const int error = write_all_within(output,
                                           std::string(ENTER_ALTERNATE_SCREEN) +
                                               std::string(HIDE_CURSOR) + std::string(CLEAR_SCREEN),
                                           WAIT_FOREVER)) {
        static_cast<void>(leave_session(Leaving::UndoEnter));
        guard.active_ = false;
        remove_session_handlers();
        return std::error_code(error, std::system_category());
    }
    return guard;
}

void install_restore_hook() {
    set_panic_hook(&restore_in_emergency);
    std::set_terminate(&terminate_after_restore);
}

} // namespace termdemo
