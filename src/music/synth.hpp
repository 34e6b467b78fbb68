// The synthesiser: renders the whole song, once, into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace termdemo {

inline constexpr std::uint32_t SAMPLE_RATE = 44100;
inline constexpr std::size_t TRACK_SAMPLES = 4082400; // 216 beats at 140 bpm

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
