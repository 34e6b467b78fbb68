// How the device thread takes signals: the terminal's go to the main thread, the crash
// signals stay with it and run on a stack of its own.
#pragma once

#include <array>
#include <csignal>
#include <vector>

namespace termdemo {

// The signals the device thread (and any thread a device plugin starts from it) keeps blocked,
// so that they always reach the main thread: termination, job control, resizes. SIGPIPE too:
// a broken connection to a sound server comes back as an error instead of ending the process.
// The crash signals are never among them: a crash on the device thread still restores the
// terminal, on the thread's own signal stack.
inline constexpr std::array<int, 10> DEVICE_THREAD_HELD_SIGNALS = {
    SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCONT, SIGHUP, SIGTERM, SIGPIPE};

// Leaves the terminal's signals to the main thread, and keeps the crash signals on this one.
void keep_signals_for_the_main_thread() noexcept;

// A stack of the thread's own for signal handlers, so that a stack overflow here still runs
// the handler that restores the terminal. A stack already set up (a sanitizer's) is kept.
class ThreadSignalStack {
  public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  private:
    std::vector<char> memory_ = std::vector<char>(64 * 1024);
    bool installed_ = false;
};

} // namespace termdemo
