// Small helpers over file descriptors and the signal mask, safe to call from a signal
// handler and shared by the renderer, the terminal session and the reports.
#pragma once

#include <array>
#include <csignal>
#include <span>
#include <string_view>

namespace termdemo {

// The signals that end the process from outside; the terminal is restored before they act.
inline constexpr std::array<int, 4> TERMINATION_SIGNALS = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Writes all of `bytes`, retrying after interruptions and short writes. Returns 0 or the
// errno of the failure (EIO when a write takes nothing). Async-signal-safe.
int write_all(int fd, std::string_view bytes) noexcept;

// Holds the given signals back on this thread for its lifetime; a signal that arrives
// meanwhile is delivered afterwards. A thread created meanwhile starts with them held.
class SignalsHeld {
  public:
    explicit SignalsHeld(std::span<const int> signals) noexcept;
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

// Holds the termination signals back, so that a sequence of terminal bytes is never cut in
// half by a restore.
class TerminationSignalsHeld : public SignalsHeld {
  public:
    TerminationSignalsHeld() noexcept : SignalsHeld(TERMINATION_SIGNALS) {}
};

} // namespace termdemo
