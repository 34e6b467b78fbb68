#include "audio/held_sound.hpp"

#include "music/synth.hpp"

namespace termdemo {

namespace {

// The least share of its own a server that counts it reports.
constexpr std::int64_t LEAST_REPORTED_SHARE = SAMPLE_RATE / 1000; // 1 ms

} // namespace

HeldSound HeldSound::once_taken(std::int64_t first_block, std::int64_t untaken,
                                std::optional<std::int64_t> delay) {
    if (delay && *delay - untaken >= LEAST_REPORTED_SHARE) return {};
    return HeldSound(first_block / 2);
}

} // namespace termdemo
