// termdemo-export track: the rendered track as a WAV file of 32-bit IEEE float samples, one
// channel, 44,100 Hz, the data chunk holding exactly the samples the demo plays. A file is
// written under a temporary name and named when complete; a device or a pipe is written as
// it is.
#pragma once

#include <string>

namespace termdemo {

// The exit status: 0, or 1 after an error opening or writing the file.
[[nodiscard]] int run_track(const std::string& path);

} // namespace termdemo
