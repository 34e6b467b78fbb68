// The terminal session: raw input, the alternate screen, a hidden cursor and a cleared
// screen while the demo runs, and every way back to the terminal as it was found.
//
// The session moves through four states, and every way out is one of the moves:
//
//   not entered --enter--> running --(Normal, Emergency)--> left
//                          running --Suspend--> given back --take back--> running
//                          given back --(Normal, Emergency)--> left
//
// (while a normal end writes its last bytes the state is `leaving`: a signal then only
// hurries it.) The guard, the signal handlers (session_signals.hpp) and the restore hook of
// internal errors and memory exhaustion all go through `leave_session`, so each part of the
// terminal is given back exactly once, whichever way comes first:
//
//   way out      | unsent output | bytes written                                    | waits at most
//   Normal       | kept          | clear, show cursor, leave alt. screen            | 5 s
//   UndoEnter    | kept          | show cursor, leave alt. screen                   | 5 s
//   Emergency    | dropped       | CAN, end sync. update, leave alt. screen, show   | 0.2 s
//                |               | cursor                                           |
//   Suspend      | dropped       | CAN, end sync. update, clear, show cursor, leave | 0.2 s
//                |               | alt. screen                                      |
//
// Raw mode is switched off first, at once, on every way out; the bytes follow through the
// session's own non-blocking descriptor for the terminal, so that nothing ever waits on a
// terminal that has stopped reading beyond the bound, and the flags of the descriptor the
// demo shares with its shell are never touched. No signal is held while anything can block.
//
// The two ways out that can cut a frame short close its bracket of synchronized output
// (core/synchronized_output.hpp) right after the CAN, whether or not one is open: a terminal
// ignores the end of an update it is not in. The normal ways out come between frames and
// write no bracket. Frames go through a descriptor of their own, which a stop points at
// /dev/null: the rest of a frame that the stop cut short goes nowhere, rather than onto the
// screen taken back after it, outside any bracket; the redraw that follows points it at the
// terminal again, before it draws the whole screen.
#pragma once

#include "platform/io_result.hpp"
#include "platform/terminal.hpp"

namespace termdemo {

enum class SessionState {
    not_entered,
    running,
    given_back, // to the shell, while the process is stopped
    leaving,    // a normal end writing its last bytes
    left,
};

// The ways the session is left.
enum class Leaving {
    Normal,    // the end of the run, between frames
    UndoEnter, // a failed enter, before anything was drawn
    Emergency, // a signal or an internal error, perhaps in the middle of a frame
    Suspend,   // a stop under job control, perhaps in the middle of a frame
};

[[nodiscard]] SessionState session_state() noexcept;

// The proof that the session is running. Releasing it restores the terminal.
class TerminalGuard {
  public:
    TerminalGuard(TerminalGuard&& other) noexcept;
    TerminalGuard& operator=(TerminalGuard&&) = delete;
    ~TerminalGuard();

    // The session's own non-blocking descriptor for the terminal (the terminal's output
    // descriptor where the terminal cannot be opened again).
    [[nodiscard]] int output() const { return output_; }
    // Where frames are written: a duplicate of output() that reaches the terminal except
    // while a stop has cut the frames off (output() itself where no descriptor is left).
    [[nodiscard]] int frame_output() const { return frames_; }

    // Leaves the session the Normal way, as far as no other way out has done so already:
    // nothing is written over an internal error's report. Only the first call does
    // anything; it never fails (each step is attempted whatever happened to the one before).
    void restore() noexcept;

    [[nodiscard]] bool active() const { return active_; }

  private:
    friend IoResult<TerminalGuard> enter(Terminal terminal);
    TerminalGuard(int output, bool own_output)
        : output_(output), own_output_(own_output), frames_(output) {}

    int output_ = -1;
    bool own_output_ = false;
    int frames_ = -1;
    bool own_frames_ = false;
    bool active_ = true;
};

// Switches `terminal.input` to raw mode, then enters the alternate screen, hides the
// cursor and clears the screen on `terminal.output`. Returns the first error, after undoing
// what was done. One session at a time.
[[nodiscard]] IoResult<TerminalGuard> enter(Terminal terminal = {});

// Makes internal errors, on any thread, restore the terminal before they are reported.
// The first step of the program.
void install_restore_hook();

// Gives back what the session still holds, the way `how` says (the table above). Returns
// whether the screen was still taken. Async-signal-safe.
bool leave_session(Leaving how) noexcept;

// After a stop that gave the session back: raw mode, the alternate screen, the hidden cursor
// and a cleared screen again. Async-signal-safe.
void take_session_back() noexcept;

// Asks for the whole screen to be drawn again (the process continued after a stop).
// Async-signal-safe.
void request_redraw() noexcept;

// Whether a redraw was asked for since the last call. When one was, frames reach the
// terminal again from here on. Called between frames.
[[nodiscard]] bool redraw_requested() noexcept;

} // namespace termdemo
