/*
 * Sets the device thread's signal mask, and gives the thread an alternate signal stack for as long
 * as a ThreadSignalStack lives.
 */
#include "audio/thread_signals.hpp"

#include "audio/device_thread.hpp"

#include <array>
#include <csignal>
#include <pthread.h>

namespace termdemo {

namespace {

constexpr std::array<int, 5> CRASH_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

} // namespace

// Blocking first, then unblocking: the crash signals end unblocked even if the inherited mask held
// them; the previous masks are not kept.
void keep_signals_for_the_main_thread() noexcept {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : DEVICE_THREAD_HELD_SIGNALS)
        sigaddset(&held, signal_number);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    sigset_t crashes;
    sigemptyset(&crashes);
    for (const int signal_number : CRASH_SIGNALS)
        sigaddset(&crashes, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &crashes, nullptr);
}

ThreadSignalStack::ThreadSignalStack() {
    stack_t current{};
    // A stack already enabled is left in place and never removed here; a failed query installs
    // nothing.
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t ours{};
    ours.ss_sp = memory_.data();
    ours.ss_size = memory_.size();
    installed_ = ::sigaltstack(&ours, nullptr) == 0;
}

// Disables only a stack this object installed, before memory_ is freed after the body.
ThreadSignalStack::~ThreadSignalStack() {
    if (!installed_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
}

} // namespace termdemo
