#include "platform/session_signals.hpp"

#include "platform/session.hpp"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace termdemo {

namespace {

constexpr std::array<int, 11> HANDLED_SIGNALS = {SIGTERM, SIGINT, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,
                                                 SIGFPE,  SIGILL, SIGABRT, SIGTSTP, SIGCONT};

// What the handlers need: the actions found at install, put back when a fatal signal is
// passed on and at removal, and the clock that a stop pauses.
std::array<struct sigaction, HANDLED_SIGNALS.size()> previous_actions;
std::array<bool, HANDLED_SIGNALS.size()> installed{};
std::atomic<DemoClock*> stopped_clock{nullptr};

// A stack for the handlers, so that one still runs when the main thread's stack has
// overflowed.
alignas(16) char handler_stack[64 * 1024];
stack_t previous_stack{};
bool stack_installed = false;

std::size_t index_of(int signal_number) noexcept {
    std::size_t i = 0;
    while (i < HANDLED_SIGNALS.size() && HANDLED_SIGNALS[i] != signal_number)
        ++i;
    return i;
}

// A fault of the program itself, raised by the instruction that made it (not sent by kill
// or raise): running that instruction again raises it again.
bool is_fault(int signal_number, const siginfo_t* info) noexcept {
    const bool fault_signal = signal_number == SIGSEGV || signal_number == SIGBUS ||
                              signal_number == SIGFPE || signal_number == SIGILL;
    return fault_signal && info != nullptr && info->si_code > 0;
}

extern "C" void on_fatal_signal(int signal_number, siginfo_t* info, void*) {
    static_cast<void>(leave_session(Leaving::Emergency));
    ::sigaction(signal_number, &previous_actions[index_of(signal_number)], nullptr);
    // A fault happens again as this handler returns, now with the action found at install;
    // a sent signal is sent again, and acts once this handler returns and unblocks it.
    if (!is_fault(signal_number, info)) ::raise(signal_number);
}

// Takes the terminal back if a stop gave it away, lets the clock go on and has the whole
// screen drawn again. The terminal first: in the background this stops the process again
// until it is in the foreground, and that time does not count either.
void go_on_after_stop() noexcept {
    take_session_back();
    if (DemoClock* clock = stopped_clock.load()) clock->resume();
    request_redraw();
}

extern "C" void on_stop(int) {
    const int saved_errno = errno;
    if (DemoClock* clock = stopped_clock.load()) clock->pause();
    static_cast<void>(leave_session(Leaving::Suspend));

    // Stop as the default action would, and carry on from here once continued.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &default_action, &ours);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);

    // Continued, or never stopped at all: the kernel discards a stop sent to a process group
    // that no shell watches over (orphaned), and the run must not go on without its terminal.
    go_on_after_stop();
    errno = saved_errno;
}

extern "C" void on_continue(int) {
    const int saved_errno = errno;
    go_on_after_stop();
    errno = saved_errno;
}

struct sigaction action_for(int signal_number) {
    struct sigaction action {};
    action.sa_flags = SA_ONSTACK;
    if (signal_number == SIGTSTP) {
        action.sa_handler = on_stop;
        action.sa_flags |= SA_RESTART;
    } else if (signal_number == SIGCONT) {
        action.sa_handler = on_continue;
        action.sa_flags |= SA_RESTART;
    } else {
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags |= SA_SIGINFO | SA_RESETHAND;
    }
    // No handler of the session runs inside another one.
    sigemptyset(&action.sa_mask);
    for (const int held : SESSION_SIGNALS)
        sigaddset(&action.sa_mask, held);
    return action;
}

// A stack already set up for handlers (a sanitizer's) is kept: its handlers may need more.
void install_handler_stack() {
    stack_installed = false;
    if (::sigaltstack(nullptr, &previous_stack) != 0) return;
    if ((previous_stack.ss_flags & SS_DISABLE) == 0) return;
    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    stack_installed = ::sigaltstack(&stack, nullptr) == 0;
}

} // namespace

void install_session_handlers() {
    install_handler_stack();
    for (std::size_t i = 0; i < HANDLED_SIGNALS.size(); ++i) {
        const int signal_number = HANDLED_SIGNALS[i];
        installed[i] = false;
        if (::sigaction(signal_number, nullptr, &previous_actions[i]) != 0) continue;
        // Ignored stays ignored; a continue happens whether or not it is ignored.
        if (previous_actions[i].sa_handler == SIG_IGN && signal_number != SIGCONT) continue;
        const struct sigaction action = action_for(signal_number);
        installed[i] = ::sigaction(signal_number, &action, nullptr) == 0;
    }
}

void remove_session_handlers() noexcept {
    for (std::size_t i = 0; i < HANDLED_SIGNALS.size(); ++i) {
        if (!installed[i]) continue;
        ::sigaction(HANDLED_SIGNALS[i], &previous_actions[i], nullptr);
        installed[i] = false;
    }
    if (stack_installed) ::sigaltstack(&previous_stack, nullptr);
    stack_installed = false;
}

ClockPausedWhileStopped::ClockPausedWhileStopped(DemoClock& clock) noexcept {
    stopped_clock.store(&clock);
}

ClockPausedWhileStopped::~ClockPausedWhileStopped() {
    stopped_clock.store(nullptr);
}

} // namespace termdemo
