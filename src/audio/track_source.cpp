/*
 * Plays the shared track by copying samples from a read position, moves that position to a time,
 * and turns sample indices back into time.
 */
#include "audio/track_source.hpp"

#include "core/numeric.hpp"

#include <algorithm>
#include <cmath>

namespace termdemo {

TrackSource::TrackSource(SharedTrack track) : track_(std::move(track)) {}

std::size_t TrackSource::read(std::span<float> out) {
    // position_ never exceeds length(), so this cannot wrap; at the end read copies nothing and
    // returns 0.
    const std::uint64_t remaining = length() - position_;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining));
    const auto first = track_->begin() + static_cast<std::ptrdiff_t>(position_);
    std::copy(first, first + static_cast<std::ptrdiff_t>(count), out.begin());
    position_ += count;
    return count;
}

void TrackSource::seek(std::chrono::nanoseconds target) {
    // Whole seconds and the nanosecond rest are converted apart, so the fraction keeps its
    // precision at long times.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(target);
    const double seconds =
        static_cast<double>(whole.count()) + static_cast<double>((target - whole).count()) / 1e9;
    const double index = std::round(seconds * static_cast<double>(SAMPLE_RATE));
    // Clamped to the length, so a target past the end leaves the source ended.
    position_ = std::min(saturating_cast<std::uint64_t>(index), length());
}

std::chrono::nanoseconds sample_time(std::int64_t index) {
    // Truncates toward zero: at a rate of 48000, sample 1 gives 20833 ns.
    return std::chrono::nanoseconds(index * 1'000'000'000 / std::int64_t{SAMPLE_RATE});
}

} // namespace termdemo
