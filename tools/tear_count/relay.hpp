// The two ways the bytes reach the terminal this tool runs in, each recorded with the moment
// the terminal had taken them, with screenshots taken meanwhile.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace termdemo {

struct RelayPlan {
    std::string recording;
    std::vector<std::string> program;        // argv
    char scene_key = '2';                    // typed 1 s after the program first writes
    std::chrono::milliseconds length{27000}; // from the key to the quit key 'q'
    std::chrono::milliseconds shot_every{100};
    std::size_t shots = 260;
};

// Runs the program in a pseudo-terminal of this terminal's size, relaying what it writes to
// this terminal. Returns the program's exit status, or 1 when the run cannot be set up.
int relay(const RelayPlan& plan);

struct ReplayPlan {
    std::string source;
    std::string recording;
    std::chrono::milliseconds shot_every{100};
    std::size_t shots = 260;
    // Every tear_every-th frame is torn on purpose (0: none): its first part is written,
    // then the stream holds for `hold` before it goes on.
    std::size_t tear_every = 0;
    // Every pause_every-th frame is held whole (0: none), brackets and all, as it was sent.
    std::size_t pause_every = 0;
    std::chrono::milliseconds hold{400};
};

// Writes a recorded stream to this terminal again, at the pace it was recorded at.
int replay(const ReplayPlan& plan);

} // namespace termdemo
