// The fifth scene: a spinning point sphere that shoots spikes on every kick.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"

namespace termdemo {

// The scene's state, kept for the whole run.
struct SpikeBallState {};

// Draws one frame of the scene for demo time t.
void draw(SpikeBallState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
