// The fifth scene: a spinning point sphere that shoots spikes on every kick.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"
#include "engine/depth_buffer.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace termdemo {

inline constexpr std::size_t SPIKE_BALL_RINGS = 8;
inline constexpr std::size_t SPIKE_BALL_RING_POINTS = 16;
inline constexpr std::size_t SPIKE_BALL_VERTICES = SPIKE_BALL_RINGS * SPIKE_BALL_RING_POINTS;

// The scene's state, kept for the whole run; everything starts zero or empty.
struct SpikeBallState {
    DepthBuffer depth; // one depth per pixel, row-major by pixel row
    std::optional<float> last_time;
    float spike_envelope = 0.0f; // the smoothed beat pulse that sets the spike length
    float spin_a = 0.0f;         // extra turns gathered from the beat
    float spin_b = 0.0f;
};

// One end of a spike: its position on screen in pixels and its depth.
struct SpikeEnd {
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
};

// Walks the pixels of a spike from `from` to `to` (each end clamped to one screen beyond the
// edges) and draws those that are on screen and strictly in front of what `depth` (one entry
// per pixel of the buffer) holds, coloured from dark brown to `tip_colour`. A spike with an
// end that is not finite is not drawn.
void draw_spike(CellBuffer& buffer, std::span<float> depth, SpikeEnd from, SpikeEnd to,
                Rgb tip_colour);

// The glyph of a spike from its start to its tip on screen (y grows downward): "|" when
// steep, "-" when flat or too short to have a direction, otherwise a diagonal.
[[nodiscard]] char32_t spike_glyph(float dx, float dy);

// Draws one frame of the scene for demo time t.
void draw(SpikeBallState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
