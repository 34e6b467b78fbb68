// Counts the torn screenshots of a recording.
//
// The recorded stream is decoded by a terminal model (libvterm), and the screen it shows is
// kept after each frame's last byte. A screenshot is held against the frames that the
// terminal had taken in full by the time it was taken, the latest `window` of them: a row
// matches a frame where every half of every cell lies within `tolerance` of the frame's
// colour in each channel. A screenshot is whole when one frame matches all of its rows, and
// torn otherwise: it shows parts of two frames, or a row no frame has.
#pragma once

#include "tear_count/recording.hpp"

#include <cstddef>
#include <string>

namespace termdemo {

struct CountOptions {
    // Both terminals measured draw each half's middle in the frame's exact colour; two steps
    // leave room for a terminal that rounds.
    int tolerance = 2;
    std::size_t window = 120;
    // Writes the screenshot of this index and the frame nearest to it as P6 pictures
    // named by this prefix (empty: none).
    std::string dump_prefix;
    std::size_t dump_shot = 0;
};

struct TearCount {
    std::size_t shots = 0;
    std::size_t torn = 0;
    std::size_t torn_with_a_row_of_no_frame = 0;
    std::size_t frames = 0;
    // Shots taken while a deliberately torn frame was held (from 100 ms into the hold, when
    // the terminal has drawn it), and how many of them counted torn.
    std::size_t held_shots = 0;
    std::size_t held_torn = 0;
    // Shots taken while a whole frame was held (from 100 ms into the pause).
    std::size_t paused_shots = 0;
    std::size_t paused_torn = 0;
    // Shots taken while no frame was held.
    std::size_t free_shots = 0;
    std::size_t free_torn = 0;
};

// Throws std::runtime_error when the recording cannot be decoded.
[[nodiscard]] TearCount count_torn(const Recording& recording, const CountOptions& options);

} // namespace termdemo
