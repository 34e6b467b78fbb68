#include "audio/sound_follower.hpp"

#include <algorithm>

namespace termdemo {

using std::chrono::nanoseconds;

SoundFollower::SoundFollower(nanoseconds device_buffer) : device_buffer_(device_buffer) {}

std::optional<nanoseconds> SoundFollower::take(Instant now, const SoundReading& reading) {
    next_ = now + INTERVAL;
    const nanoseconds lateness = reading.picture - reading.heard;
    // Heard further ahead than the device can hold: the device takes samples faster than it
    // plays them (a file, say), so it has no time of its own to follow.
    if (lateness < -(std::max(device_buffer_, reading.held) + TOLERANCE)) {
        last_.reset();
        return std::nullopt;
    }
    const std::optional<Lateness> before = last_;
    last_ = Lateness{reading.clock_start, lateness};
    if (!before || before->clock_start != reading.clock_start) return std::nullopt;
    if (std::chrono::abs(lateness - before->value) > AGREEMENT) return std::nullopt;
    if (std::chrono::abs(lateness) <= TOLERANCE) return std::nullopt;
    last_.reset();
    return lateness;
}

void SoundFollower::restart(Instant next) {
    next_ = next;
    last_.reset();
}

} // namespace termdemo
