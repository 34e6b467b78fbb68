// termdemo-export frames: replays demo times through the run's per-frame path (clear, sync
// values, draw_frame, with one persistent DemoState and one buffer) and writes each frame to
// standard output.
#pragma once

#include "export/arguments.hpp"

namespace termdemo {

// The exit status: 0, or 1 after a write error.
[[nodiscard]] int run_frames(const FramesRequest& request);

} // namespace termdemo
