// The third scene: a flight down a swinging tube with shock rings on the beat.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"

#include <optional>

namespace termdemo {

// The scene's state, kept for the whole run.
struct TunnelState {
    std::optional<float> last_time; // demo time of the previous frame drawn
    float travel = 0.0f;            // distance flown down the tube, in ring units
};

// Flies down the tube by the time since the previous frame and draws it.
void draw(TunnelState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
