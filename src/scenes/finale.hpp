// The closing scene: the credit texts in a 5 x 5 font over a dim colour field.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"

namespace termdemo {

// The scene's state, kept for the whole run.
struct FinaleState {};

// Draws one frame of the scene for demo time t.
void draw(FinaleState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
