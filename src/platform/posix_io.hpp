// Small helpers over file descriptors and the signal mask, safe to call from a signal
// handler and shared by the renderer, the terminal session and the reports.
#pragma once

#include "core/write_all.hpp"

#include <array>
#include <csignal>
#include <span>
#include <string_view>

namespace termdemo {

// The signals that end the process from outside.
inline constexpr std::array<int, 4> TERMINATION_SIGNALS = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Writes all of `bytes` without ever waiting longer than `patience_ms` in all: the
// descriptor is made non-blocking for the write (its flags are put back after), and a full
// descriptor is waited for with poll. Returns 0 or the errno of the failure, ETIMEDOUT when
// the descriptor stayed full. Async-signal-safe.
int write_all_within(int fd, std::string_view bytes, int patience_ms) noexcept;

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

} // namespace termdemo
