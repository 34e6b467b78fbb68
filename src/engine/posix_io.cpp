/*
 * write_all loops over write until every byte has gone or a real error occurs. SignalsHeld blocks
 * a set of signals on the calling thread when constructed and restores the saved mask when
 * destroyed.
 */
#include "engine/posix_io.hpp"

#include <cerrno>
#include <pthread.h>
#include <unistd.h>

namespace termdemo {

int write_all(int fd, std::string_view bytes) noexcept {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is returned straight after the failing write, before anything can overwrite
            // it.
            return errno;
        }
        // A write that accepts nothing would otherwise loop forever, so it is reported as EIO.
        if (n == 0) return EIO;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

SignalsHeld::SignalsHeld(std::span<const int> signals) noexcept {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : signals)
        sigaddset(&held, signal_number);
    // The previous mask is saved so the destructor restores exactly the earlier state, including
    // any signals that were already blocked.
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace termdemo
