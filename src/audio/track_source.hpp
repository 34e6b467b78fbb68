// The source the device thread plays: a read position over the shared track.
#pragma once

#include "music/synth.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace termdemo {

// One channel at SAMPLE_RATE whatever the device uses. Only the device thread touches it.
class TrackSource {
  public:
    static constexpr std::uint32_t CHANNELS = 1;

    explicit TrackSource(SharedTrack track);

    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] std::uint64_t length() const { return track_->size(); }
    [[nodiscard]] bool ended() const { return position_ >= length(); }

    // Copies the next samples into `out`, as many as fit and remain, and returns how many.
    std::size_t read(std::span<float> out);

    // Moves to the sample at `target`: round(target in seconds x SAMPLE_RATE), halves away
    // from zero, at most the length (the source has then ended).
    void seek(std::chrono::nanoseconds target);

  private:
    SharedTrack track_;
    std::uint64_t position_ = 0;
};

// The track time of sample `index`, to the nanosecond below.
[[nodiscard]] std::chrono::nanoseconds sample_time(std::int64_t index);

} // namespace termdemo
