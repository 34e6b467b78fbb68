// Drift correction: keeps the sound heard with the picture's clock. From frequent readings of
// what the device is playing, it estimates over about a second how late the sound is (its
// drift), and decides when it has drifted far enough to be moved (a stall, a stop, an underrun,
// a server that started late).
//
// A single reading is no evidence: through some sound servers the device's delay runs in a
// sawtooth a hundred milliseconds wide. The readings of the last second are taken in two
// halves, each estimated by its middle; the sound is moved only when both halves agree that
// it is well off, by what the later half says, and at most once in a while. Readings that
// keep together are trusted with a smaller difference than readings that wander. An underrun is
// the one moment a smaller step counts: the readings just after it are compared with those
// just before.
#pragma once

#include "platform/demo_clock.hpp"

#include <chrono>
#include <deque>
#include <optional>

namespace termdemo {

// One look at the device, made on the device thread while the picture's clock runs.
struct SoundReading {
    Instant clock_start;              // the picture clock's start instant (moved by seeks)
    std::chrono::nanoseconds picture; // the picture's time at the reading
    std::chrono::nanoseconds heard;   // the track time being heard at the reading
    std::chrono::nanoseconds held{};  // what the device holds, the sound server's share included
};

class DriftCorrector {
  public:
    // How often the device is read while it plays.
    static constexpr std::chrono::nanoseconds INTERVAL = std::chrono::milliseconds(20);
    // How long a stream that starts (or starts again) is left to fill before it is read.
    static constexpr std::chrono::nanoseconds SETTLE = std::chrono::milliseconds(200);
    // How long the readings of one estimate span, and the least span that is trusted.
    static constexpr std::chrono::nanoseconds WINDOW = std::chrono::seconds(1);
    static constexpr std::chrono::nanoseconds LEAST_SPAN = std::chrono::milliseconds(750);
    // The sound is moved only when it is further off than this. The delay a sound server
    // reports can run up to about 90 ms above what it really holds and come back down; a move
    // is a moment of silence and a skip, so it must never be made for that. A stall shorter
    // than the tolerance shows as an underrun, which the device thread answers at once.
    static constexpr std::chrono::nanoseconds TOLERANCE = std::chrono::milliseconds(100);
    // When the last second's readings keep within STEADY of each other (the middle 80% of
    // them), they tell the sound's place to a fraction of a millisecond, and a difference of
    // STEADY_TOLERANCE is a real one: a stall of the server or the machine that left the
    // sound that much behind. Left alone, it would stay heard late for the rest of the run.
    static constexpr std::chrono::nanoseconds STEADY = std::chrono::milliseconds(5);
    static constexpr std::chrono::nanoseconds STEADY_TOLERANCE = std::chrono::milliseconds(30);
    // After an underrun, the sound is moved when the readings of its first STEP_SPAN put it
    // later than those just before by more than STEP: the stall, not a server's wandering
    // delay, made that step. (Some servers skip the stalled time themselves: no step then.)
    static constexpr std::chrono::nanoseconds STEP = std::chrono::milliseconds(30);
    static constexpr std::chrono::nanoseconds STEP_SPAN = std::chrono::milliseconds(300);
    // A device never holds more than it was set up to, or than it says it holds, by more than
    // this; a reading further ahead is of a device that is no clock.
    static constexpr std::chrono::nanoseconds AHEAD_MARGIN = std::chrono::milliseconds(20);
    // After a move the sound is left alone at least this long.
    static constexpr std::chrono::nanoseconds QUIET = std::chrono::seconds(2);

    // `device_buffer`: how much sound the device is set up to hold. A device playing in real
    // time is never heard further ahead of the picture than that, or than what it holds.
    explicit DriftCorrector(std::chrono::nanoseconds device_buffer);

    // Whether a reading is due at `now`.
    [[nodiscard]] bool due(Instant now) const { return now >= next_; }

    // Takes the reading made at `now`. Returns how late the sound is (negative: early) when
    // the last second of readings under the same clock start shows it further off than the
    // tolerance, in both its halves; the sound should then be moved by it.
    [[nodiscard]] std::optional<std::chrono::nanoseconds> take(Instant now,
                                                               const SoundReading& reading);

    // Forgets the readings: the stream restarted, the sound was moved, or the clock is held.
    // The next reading is due at `next`.
    void restart(Instant next);
    // The same after an underrun, keeping what the readings before it said for comparison.
    void restart_after_underrun(Instant next);

  private:
    struct Lateness {
        Instant at;
        std::chrono::nanoseconds value;
    };

    [[nodiscard]] std::optional<std::chrono::nanoseconds> estimate() const;

    std::chrono::nanoseconds device_buffer_;
    Instant next_{};
    Instant quiet_until_{};
    std::optional<Instant> clock_start_; // of the readings kept
    std::deque<Lateness> readings_;      // the last WINDOW of them, oldest first
    std::optional<std::chrono::nanoseconds> before_underrun_; // the lateness before it
};

} // namespace termdemo
