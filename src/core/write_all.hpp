// Writing a whole byte string to a file descriptor, as reports and frames need.
#pragma once

#include <string_view>

namespace termdemo {

// Writes all of `bytes`, retrying after interruptions and short writes. Returns 0 or the
// errno of the failure (EIO when a write takes nothing). Async-signal-safe.
int write_all(int fd, std::string_view bytes) noexcept;

} // namespace termdemo
