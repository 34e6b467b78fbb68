// Internal errors: faults of the program itself (an index out of range, an overflow).
//
// They are not values. `panic` first runs the restore hook (so the terminal is usable
// before anything is reported), then writes the report to standard error, then throws
// InternalError, which unwinds to the entry point; the process exits with status 101.
#pragma once

#include <stdexcept>

namespace termdemo {

inline constexpr int INTERNAL_ERROR_STATUS = 101;

class InternalError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// Runs the restore hook, reports "internal error: {message}" and throws InternalError.
[[noreturn]] void panic(const char* message);

// The hook that `panic` runs before its report. It must be async-signal-safe.
using PanicHook = void (*)() noexcept;
void set_panic_hook(PanicHook hook) noexcept;

// Runs the installed hook, if there is one.
void run_panic_hook() noexcept;

// Writes "internal error: {message}" and a line feed to standard error, without allocating.
void report_internal_error(const char* message) noexcept;

} // namespace termdemo
