// The synthesiser: renders the whole song, once, into memory.
#pragma once

#include "core/song_length.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace termdemo {

inline constexpr std::uint32_t SAMPLE_RATE = 44100;
// The track lasts TRACK_SAMPLES samples (core/song_length.hpp): 216 beats at 140 bpm.
static_assert(TRACK_SAMPLES == std::size_t{216} * 60 * SAMPLE_RATE / 140);

// The rendered song: one channel of float samples at SAMPLE_RATE, never written after
// rendering and shared read-only between the entry point and the audio source.
using Track = std::vector<float>;
using SharedTrack = std::shared_ptr<const Track>;

[[nodiscard]] SharedTrack render_track();

// Samples first to first + out.size() - 1 of the track into `out`, each the same as
// render_track() makes it: every sample depends on its index alone, so slices of the track
// can be rendered apart (the web page renders them in parallel).
void render_samples(std::size_t first, std::span<float> out);

} // namespace termdemo
