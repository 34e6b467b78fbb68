#include "core/write_all.hpp"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace termdemo {

namespace {

long long monotonic_ms() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until `fd` takes bytes again or `deadline_ms` (or never, WAIT_FOREVER) has passed.
// Returns 0 or an errno.
int wait_writable_until(int fd, long long deadline_ms) noexcept {
    for (;;) {
        const long long left = deadline_ms == WAIT_FOREVER ? -1 : deadline_ms - monotonic_ms();
        if (deadline_ms != WAIT_FOREVER && left <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready > 0) return (p.revents & POLLNVAL) != 0 ? EBADF : 0;
        if (ready < 0 && errno != EINTR) return errno;
    }
}

} // namespace

int write_all_within(int fd, std::string_view bytes, int patience_ms) noexcept {
    const long long deadline_ms =
        patience_ms == WAIT_FOREVER ? WAIT_FOREVER : monotonic_ms() + patience_ms;
    while (!bytes.empty()) {
        // Waiting first: a blocking descriptor is written to only once it takes bytes.
        if (const int error = wait_writable_until(fd, deadline_ms)) return error;
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            return EIO;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace termdemo
