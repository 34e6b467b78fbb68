// How an internal error ends a program: with what it was doing undone (termdemo's terminal
// restored, termdemo-export's unfinished file removed), a report on standard error and exit
// status 101.
//
// The undoing is the panic hook. An error raised by `panic` has already run it and written
// its report when it unwinds; the guard of the terminal session restores once more on its
// way out. Any other exception that escapes the run is reported after the unwinding. An
// error that cannot unwind to the entry point (thrown on another thread, or through a
// noexcept function) ends in the terminate handler: hook, report, exit.
#pragma once

#include <functional>

namespace termdemo {

// Runs `body` and returns its exit status, or 101 when an internal error escapes it.
[[nodiscard]] int exit_status_of(const std::function<int()>& body);

// The std::terminate handler: runs the panic hook, reports the exception in flight
// (unless `panic` already did) and exits with status 101 at once.
[[noreturn]] void terminate_after_restore() noexcept;

} // namespace termdemo
