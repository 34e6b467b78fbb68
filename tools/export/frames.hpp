// termdemo-export frames: replays demo times as a run draws them (see FrameReplay) and
// writes each frame to standard output.
#pragma once

#include "export/arguments.hpp"

namespace termdemo {

// The exit status: 0, or 1 after a write error.
[[nodiscard]] int export_frames(const FramesRequest& request);

} // namespace termdemo
