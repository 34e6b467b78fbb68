// Writing a whole byte string to a file descriptor: the one bounded write behind the
// reports, the frames, the terminal session's sequences and the export's files.
#pragma once

#include <string_view>

namespace termdemo {

inline constexpr int WAIT_FOREVER = -1;

// Writes all of `bytes` without ever waiting longer than `patience_ms` in all (or as long as
// it takes, WAIT_FOREVER): each write waits with poll until the descriptor takes bytes, and
// is retried after an interruption, a short write or a full non-blocking descriptor. The
// descriptor's flags are never changed: the bound holds for a non-blocking descriptor, and
// for a blocking one as far as what it takes at once (a restore's few bytes). Returns 0 or
// the errno of the failure: EIO when a write takes nothing, ETIMEDOUT when the descriptor
// stayed full, EBADF when it cannot be waited on. Allocates nothing and takes no lock:
// async-signal-safe.
int write_all_within(int fd, std::string_view bytes, int patience_ms) noexcept;

// Writes all of `bytes`, waiting as long as the descriptor needs. Async-signal-safe.
inline int write_all(int fd, std::string_view bytes) noexcept {
    return write_all_within(fd, bytes, WAIT_FOREVER);
}

} // namespace termdemo
