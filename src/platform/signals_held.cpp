/*
 * Blocks the given signals on the calling thread for the object's lifetime, saving the previous
 * mask and restoring it on destruction.
 */
#include "platform/signals_held.hpp"

#include <pthread.h>

namespace termdemo {

SignalsHeld::SignalsHeld(std::span<const int> signals) noexcept {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : signals)
        sigaddset(&held, signal_number);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() {
    // Setting the saved mask back keeps blocked any signal that was already blocked before
    // construction.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace termdemo
