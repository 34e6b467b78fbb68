/*
 * Reports internal errors. panic runs the registered hook, writes "internal error: " and the
 * message to standard error with raw write calls, and then throws InternalError. The hook is kept
 * in an atomic, so it can be set and run from different threads.
 */
#include "engine/panic.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace termdemo {

namespace {

std::atomic<PanicHook> panic_hook{nullptr};

void write_all(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // An interrupted write is retried; any other failure abandons the report, since there
            // is nowhere else to send it.
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

void set_panic_hook(PanicHook hook) noexcept {
    panic_hook.store(hook);
}

void run_panic_hook() noexcept {
    if (const PanicHook hook = panic_hook.load()) hook();
}

void report_internal_error(const char* message) noexcept {
    static constexpr char prefix[] = "internal error: ";
    // sizeof includes the terminating NUL, which is not written.
    write_all(STDERR_FILENO, prefix, sizeof prefix - 1);
    write_all(STDERR_FILENO, message, std::strlen(message));
    write_all(STDERR_FILENO, "\n", 1);
}

void panic(const char* message) {
    // The hook runs before the message is written and before the throw.
    run_panic_hook();
    report_internal_error(message);
    throw InternalError(message);
}

} // namespace termdemo
