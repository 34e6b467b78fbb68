// The synthesiser: renders the whole song, once, into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace termdemo {

inline constexpr std::uint32_t SAMPLE_RATE = 44100;
inline constexpr std::size_t TRACK_SAMPLES = 4082400; // 216 beats at 140 bpm

// The rendered song: one channel of float samples at SAMPLE_RATE, never written after
// rendering and shared read-only between the entry point and the audio source.
using Track = std::vector<float>;
using SharedTrack = std::shared_ptr<const Track>;

[[nodiscard]] SharedTrack render_track();

} // namespace termdemo
