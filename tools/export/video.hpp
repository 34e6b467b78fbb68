// termdemo-export video: the demo as a video file with its exact track.
//
// Frame n shows demo time from + n / fps (in double, rounded once to binary32), drawn as
// `frames` draws a sequence of times: one persistent DemoState, one buffer. The sound is the
// track's samples from round(from x 44100) to round(to x 44100). ffmpeg encodes both; the file
// appears under its name only when it is complete.
#pragma once

#include "export/arguments.hpp"

#include <cstddef>

namespace termdemo {

// The number of frames from `from` up to, not including, `to`.
[[nodiscard]] std::size_t video_frame_count(const VideoRequest& request);

// The demo time of frame n.
[[nodiscard]] float video_frame_time(const VideoRequest& request, std::size_t n);

// The exit status: 0, or 1 after an error, which is reported.
[[nodiscard]] int run_video(const VideoRequest& request);

} // namespace termdemo
