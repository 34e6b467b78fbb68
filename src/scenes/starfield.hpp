// The opening scene: 320 stars fly at the viewer, breathing with the beat.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"

namespace termdemo {

// The scene's state, kept for the whole run.
struct StarfieldState {};

// Draws one frame of the scene for demo time t.
void draw(StarfieldState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
