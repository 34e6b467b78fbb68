// The third scene: a flight down a swinging tube with shock rings on the beat.
#pragma once

#include "engine/buffer.hpp"
#include "music/score.hpp"

#include <optional>

namespace termdemo {

// The scene's state, kept for the whole run.
struct TunnelState {
    std::optional<float> last_time; // demo time of the previous frame drawn
    float travel = 0.0f;            // distance flown down the tube, in ring units
};

// The tube's colour at full light for demo time t: from a muted violet when the scene starts
// to a warm brown when it ends, reaching (200, 90, 30) at 70 s.
[[nodiscard]] Rgb tunnel_base_colour(float t);

// Flies down the tube by the time since the previous frame and draws it.
void draw(TunnelState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
