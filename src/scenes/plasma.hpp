// The second scene: a beat-scaled plasma with a blocky glyph texture.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"

namespace termdemo {

// The scene's state, kept for the whole run.
struct PlasmaState {};

// Draws one frame of the scene for demo time t.
void draw(PlasmaState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
