// termdemo-export track: the rendered track as a WAV file of 32-bit IEEE float samples, one
// channel, 44,100 Hz, the data chunk holding exactly the samples the demo plays.
#pragma once

#include <string>

namespace termdemo {

// The exit status: 0, or 1 after an error opening or writing the file.
[[nodiscard]] int run_track(const std::string& path);

} // namespace termdemo
