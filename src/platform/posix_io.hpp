// Small helpers over file descriptors and the signal mask, safe to call from a signal
// handler and shared by the renderer, the terminal session and the reports.
#pragma once

#include "core/write_all.hpp"

#include <csignal>
#include <span>
#include <string_view>

namespace termdemo {

inline constexpr int WAIT_FOREVER = -1;

// Writes all of `bytes` without ever waiting longer than `patience_ms` in all (or as long as
// it takes, WAIT_FOREVER): each write waits with poll until the descriptor takes bytes. The
// descriptor's flags are never changed: the bound holds for a non-blocking descriptor, and
// for a blocking one as far as what it takes at once (a restore's few bytes). Returns 0 or
// the errno of the failure, ETIMEDOUT when the descriptor stayed full. Async-signal-safe.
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
