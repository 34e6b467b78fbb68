// The fifth scene: a spinning point sphere that shoots spikes on every kick.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace termdemo {

inline constexpr std::size_t SPIKE_BALL_RINGS = 8;
inline constexpr std::size_t SPIKE_BALL_RING_POINTS = 16;
inline constexpr std::size_t SPIKE_BALL_VERTICES = SPIKE_BALL_RINGS * SPIKE_BALL_RING_POINTS;

// The scene's state, kept for the whole run; everything starts zero or empty.
struct SpikeBallState {
    std::vector<float> depth;     // one depth per pixel, row-major by pixel row
    std::size_t depth_width = 0;  // the size the depth buffer was made for
    std::size_t depth_height = 0; // in pixel rows
    std::optional<float> last_time;
    float spike_envelope = 0.0f; // the smoothed beat pulse that sets the spike length
    float spin_a = 0.0f;         // extra turns gathered from the beat
    float spin_b = 0.0f;
};

// The glyph of a spike from its start to its tip on screen (y grows downward): "|" when
// steep, "-" when flat or too short to have a direction, otherwise a diagonal.
[[nodiscard]] char32_t spike_glyph(float dx, float dy);

// Draws one frame of the scene for demo time t.
void draw(SpikeBallState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
