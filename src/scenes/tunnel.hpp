// The third scene: a flight down a swinging tube with shock rings on the beat.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"

namespace termdemo {

// The scene's state, kept for the whole run.
struct TunnelState {};

// Draws one frame of the scene for demo time t.
void draw(TunnelState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
