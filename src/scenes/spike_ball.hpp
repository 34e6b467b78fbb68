// The fifth scene: a spinning point sphere that shoots spikes on every kick.
#pragma once

#include "engine/buffer.hpp"
#include "engine/depth_buffer.hpp"
#include "engine/depth_line.hpp"
#include "music/score.hpp"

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
using SpikeEnd = DepthPoint;

// Draws the spike from `from` to `to` as a depth-tested line, coloured from dark brown at
// the surface to `tip_colour`, with the glyph of its slope.
void draw_spike(CellBuffer& buffer, std::span<float> depth, SpikeEnd from, SpikeEnd to,
                Rgb tip_colour);

// Draws one frame of the scene for demo time t.
void draw(SpikeBallState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
