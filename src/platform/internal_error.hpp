// How an internal error ends the program: with the terminal restored, a report on
// standard error and exit status 101.
//
// An error raised by `panic` has already run the restore hook and written its report when
// it unwinds; the guard of the terminal session restores once more on its way out. Any
// other exception that escapes the run is reported after the unwinding. An error that
// cannot unwind to the entry point (thrown on another thread, or through a noexcept
// function) ends in the terminate handler: restore hook, report, exit.
#pragma once

namespace termdemo {

// Runs `body` and returns its exit status, or 101 when an internal error escapes it.
[[nodiscard]] int exit_status_of(int (*body)());

// The std::terminate handler: runs the restore hook, reports the exception in flight
// (unless `panic` already did) and exits with status 101 at once.
[[noreturn]] void terminate_after_restore() noexcept;

} // namespace termdemo
