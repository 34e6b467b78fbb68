/*
 * Keeps the restore hook in an atomic function pointer and carries out panic in a fixed order: the
 * hook first, so the terminal is restored, then the report to standard error, then the throw.
 */
#include "core/panic.hpp"

#include "core/write_all.hpp"

#include <atomic>
#include <string_view>
#include <unistd.h>

namespace termdemo {

namespace {

std::atomic<PanicHook> panic_hook{nullptr};

} // namespace

void set_panic_hook(PanicHook hook) noexcept {
    panic_hook.store(hook);
}

void run_panic_hook() noexcept {
    // The pointer starts null, so nothing runs until a hook has been set.
    if (const PanicHook hook = panic_hook.load()) hook();
}

void report_internal_error(const char* message) noexcept {
    // A report that cannot be written has nowhere else to go.
    static_cast<void>(write_all(STDERR_FILENO, "internal error: "));
    static_cast<void>(write_all(STDERR_FILENO, message));
    static_cast<void>(write_all(STDERR_FILENO, "\n"));
}

void panic(const char* message) {
    run_panic_hook();
    report_internal_error(message);
    throw InternalError(message);
}

} // namespace termdemo
