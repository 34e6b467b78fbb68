#include "audio/device_mailbox.hpp"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace termdemo {

DeviceMailbox::DeviceMailbox(const DemoClock& picture_clock)
    : wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), clock(&picture_clock) {}

DeviceMailbox::~DeviceMailbox() {
    if (wake_fd >= 0) ::close(wake_fd);
}

void DeviceMailbox::wake() noexcept {
    requested.notify_one();
    if (wake_fd < 0) return;
    const std::uint64_t one = 1;
    // A full counter is as good as a written one: the thread wakes either way.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
}

} // namespace termdemo
