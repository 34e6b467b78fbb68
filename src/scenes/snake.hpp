// The sixth scene: three snakes chase food in an 8 x 8 x 8 grid inside a spinning box.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"

namespace termdemo {

// The scene's state, kept for the whole run.
struct SnakeScene {};

// Draws one frame of the scene for demo time t.
void draw(SnakeScene& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
