#include "audio/room_wait.hpp"

#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace termdemo {

namespace {

// How long the thread waits at most before it looks at the device and the picture's clock
// again.
constexpr std::chrono::milliseconds LIMIT{100};

// Never more than a quarter of what the device holds either: a server's plugin now and then
// misses the wake-up for the room its last cycle made, and the stream must not run dry
// waiting for it.
int limit_ms(std::chrono::nanoseconds buffer_time) {
    const auto quarter = std::chrono::duration_cast<std::chrono::milliseconds>(buffer_time / 4);
    return static_cast<int>(std::clamp<std::int64_t>(quarter.count(), 1, LIMIT.count()));
}

} // namespace

RoomWait::RoomWait(int wake_fd, std::chrono::nanoseconds buffer_time)
    : wake_fd_(wake_fd), limit_ms_(limit_ms(buffer_time)) {}

void RoomWait::wait(snd_pcm_t* pcm) {
    const int count = snd_pcm_poll_descriptors_count(pcm);
    if (count < 0) return;
    descriptors_.resize(static_cast<std::size_t>(count) + 1);
    const int filled =
        snd_pcm_poll_descriptors(pcm, descriptors_.data(), static_cast<unsigned>(count));
    descriptors_.resize(static_cast<std::size_t>(std::max(filled, 0)) + 1);
    descriptors_.back() = pollfd{wake_fd_, POLLIN, 0};
    if (::poll(descriptors_.data(), descriptors_.size(), limit_ms_) <= 0) return;
    if ((descriptors_.back().revents & POLLIN) != 0) {
        std::uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake_fd_, &wakes, sizeof wakes);
    }
}

} // namespace termdemo
