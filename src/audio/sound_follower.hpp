// Keeps the sound heard with the picture's clock: from regular readings of what the device
// is playing, decides when the sound has drifted far enough, for long enough, to be moved.
#pragma once

#include "platform/demo_clock.hpp"

#include <chrono>
#include <optional>

namespace termdemo {

// One look at the device, made on the device thread while the picture's clock runs.
struct SoundReading {
    Instant clock_start;              // the picture clock's start instant (moved by seeks)
    std::chrono::nanoseconds picture; // the picture's time at the reading
    std::chrono::nanoseconds heard;   // the track time being heard at the reading
    std::chrono::nanoseconds held{};  // what the device holds, the sound server's share included
};

class SoundFollower {
  public:
    // A listener hears a beat 20 ms off its flash at the earliest (percussive sound against a
    // picture); one frame is 16.7 ms, so the sound stays within about a frame of the picture.
    static constexpr std::chrono::nanoseconds TOLERANCE = std::chrono::milliseconds(20);
    // How often the device is read while it plays.
    static constexpr std::chrono::nanoseconds INTERVAL = std::chrono::milliseconds(100);
    // Two readings agree when their lateness differs by no more than this: a stall leaves a
    // steady offset, while a stream still refilling or a device that is no clock does not.
    static constexpr std::chrono::nanoseconds AGREEMENT = std::chrono::milliseconds(10);

    // `device_buffer`: how much sound the device is set up to hold. A device playing in real
    // time is never heard further ahead of the picture than that, or than what it holds.
    explicit SoundFollower(std::chrono::nanoseconds device_buffer);

    // Whether a reading is due at `now`.
    [[nodiscard]] bool due(Instant now) const { return now >= next_; }

    // Takes the reading made at `now`. Returns how late the sound is (negative: early) when
    // this reading and the one before agree on a lateness beyond the tolerance under the same
    // clock start; the sound should then be moved by it.
    [[nodiscard]] std::optional<std::chrono::nanoseconds> take(Instant now,
                                                               const SoundReading& reading);

    // Forgets the last reading: the stream restarted, the sound was moved, or the clock is
    // held. The next reading is due at `next`.
    void restart(Instant next);

  private:
    struct Lateness {
        Instant clock_start;
        std::chrono::nanoseconds value;
    };

    std::chrono::nanoseconds device_buffer_;
    Instant next_{};
    std::optional<Lateness> last_;
};

} // namespace termdemo
