// Holding signals back on the calling thread for a scope, so that a handler never finds a
// state half made.
#pragma once

#include <csignal>
#include <span>

namespace termdemo {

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
