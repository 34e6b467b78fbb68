#include "audio/drift_corrector.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace termdemo {

using std::chrono::nanoseconds;

namespace {

// The readings in [first, last) (not empty) without their highest and lowest tenth: their
// tenth and ninetieth percentiles.
struct Range {
    nanoseconds low;
    nanoseconds high;

    // Halfway between the two. Over a whole tooth of a sawtooth-like delay it is the tooth's
    // middle whatever the phase, and a few stray readings do not move it.
    [[nodiscard]] nanoseconds middle() const { return low + (high - low) / 2; }
    [[nodiscard]] nanoseconds width() const { return high - low; }
};

template <typename Iterator>
Range range_of(Iterator first, Iterator last) {
    std::vector<nanoseconds> values;
    for (Iterator it = first; it != last; ++it)
        values.push_back(it->value);
    std::sort(values.begin(), values.end());
    const std::size_t tenth = values.size() / 10;
    return {values[tenth], values[values.size() - 1 - tenth]};
}

template <typename Iterator>
nanoseconds middle_of(Iterator first, Iterator last) {
    return range_of(first, last).middle();
}

} // namespace

DriftCorrector::DriftCorrector(nanoseconds device_buffer) : device_buffer_(device_buffer) {}

std::optional<nanoseconds> DriftCorrector::take(Instant now, const SoundReading& reading) {
    next_ = now + INTERVAL;
    const nanoseconds lateness = reading.picture - reading.heard;
    // Heard further ahead than the device can hold: the device takes samples faster than it
    // plays them (a file, say), so it has no time of its own to follow.
    if (lateness < -(std::max(device_buffer_, reading.held) + AHEAD_MARGIN)) {
        restart(next_);
        return std::nullopt;
    }
    // A seek or a resume moved the picture: the readings before it are of another offset.
    if (clock_start_ && clock_start_ != reading.clock_start) {
        readings_.clear();
        before_underrun_.reset();
    }
    clock_start_ = reading.clock_start;
    readings_.push_back({now, lateness});
    while (now - readings_.front().at > WINDOW)
        readings_.pop_front();

    if (before_underrun_ && now - readings_.front().at >= STEP_SPAN) {
        const nanoseconds after = middle_of(readings_.begin(), readings_.end());
        const nanoseconds step = after - *std::exchange(before_underrun_, std::nullopt);
        if (step > STEP && now >= quiet_until_) {
            restart(next_);
            quiet_until_ = now + QUIET;
            return after;
        }
    }
    if (now < quiet_until_) return std::nullopt;
    const std::optional<nanoseconds> off = estimate();
    if (!off) return std::nullopt;
    restart(next_);
    quiet_until_ = now + QUIET;
    return off;
}

// The lateness of the window's later half, when the window is long enough and both its
// halves put the sound beyond the tolerance on the same side: the steady one when the
// readings of the whole window keep together, the wide one when they wander.
std::optional<nanoseconds> DriftCorrector::estimate() const {
    if (readings_.size() < 4 || readings_.back().at - readings_.front().at < LEAST_SPAN) {
        return std::nullopt;
    }
    const auto half = readings_.begin() + static_cast<std::ptrdiff_t>(readings_.size() / 2);
    const nanoseconds earlier = middle_of(readings_.begin(), half);
    const nanoseconds later = middle_of(half, readings_.end());
    const nanoseconds tolerance = range_of(readings_.begin(), readings_.end()).width() <= STEADY
                                      ? STEADY_TOLERANCE
                                      : TOLERANCE;
    const bool late = earlier > tolerance && later > tolerance;
    const bool early = earlier < -tolerance && later < -tolerance;
    if (!late && !early) return std::nullopt;
    return later;
}

void DriftCorrector::restart(Instant next) {
    next_ = next;
    readings_.clear();
    clock_start_.reset();
    before_underrun_.reset();
}

void DriftCorrector::restart_after_underrun(Instant next) {
    // Two underruns in a row: the first one's reference still holds.
    std::optional<nanoseconds> before = before_underrun_;
    if (!readings_.empty() && readings_.back().at - readings_.front().at >= STEP_SPAN) {
        before = middle_of(readings_.begin(), readings_.end());
    }
    const std::optional<Instant> clock_start = clock_start_;
    restart(next);
    before_underrun_ = before;
    clock_start_ = clock_start;
}

} // namespace termdemo
