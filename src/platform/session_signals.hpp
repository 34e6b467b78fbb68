// The signals that act on the terminal session while it is active.
//
// - Termination (SIGTERM, SIGINT, SIGHUP, SIGQUIT) and crashes (SIGSEGV, SIGBUS, SIGFPE,
//   SIGILL, SIGABRT): the terminal is put back at once, even in the middle of a frame and
//   whether or not the terminal still reads, and the process then dies of the same signal
//   with its default action (a core dump, the shell's "Segmentation fault"). The handlers
//   run on a stack of their own, so a stack overflow on the main thread is caught too.
// - SIGTSTP: the demo clock is paused, the terminal is given back as a quit gives it back,
//   and the process stops as SIGTSTP's default action would.
// - SIGCONT: the terminal is taken back, the clock resumes (the time stopped does not
//   count), and the frame loop is asked to draw the whole screen again.
// A signal that was ignored when the session began (SIGHUP under nohup) stays ignored.
#pragma once

#include "platform/demo_clock.hpp"

#include <array>
#include <csignal>

namespace termdemo {

// The asynchronous signals among them: no handler of the session runs inside another one.
inline constexpr std::array<int, 6> SESSION_SIGNALS = {SIGTERM, SIGINT,  SIGHUP,
                                                       SIGQUIT, SIGTSTP, SIGCONT};

// Called by `enter` and by the guard's restore, on the main thread.
void install_session_handlers();
void remove_session_handlers() noexcept;

// For its lifetime, a stop pauses `clock` and the continue resumes it.
class ClockPausedWhileStopped {
  public:
    explicit ClockPausedWhileStopped(DemoClock& clock) noexcept;
    ~ClockPausedWhileStopped();
    ClockPausedWhileStopped(const ClockPausedWhileStopped&) = delete;
    ClockPausedWhileStopped& operator=(const ClockPausedWhileStopped&) = delete;
};

} // namespace termdemo
