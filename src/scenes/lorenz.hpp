// The fourth scene: three Lorenz attractor trails over a radial glow.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"

namespace termdemo {

// The scene's state, kept for the whole run.
struct LorenzState {};

// Draws one frame of the scene for demo time t.
void draw(LorenzState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
