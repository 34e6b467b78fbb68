// One measuring run of termdemo-av-offset: a private server of a stack, its sink's monitor
// recorded, and the demo in a pseudo-terminal, in one of four situations:
//
//   start       a plain run
//   seek        key 1 pressed 3 s into the run (the demo starts again from 0)
//   stop        the process stopped for 0.2 s (SIGSTOP, SIGCONT) 3 s into the run
//   slow start  the sound server idled 5 s before the run, so its sink had built up latency
//   whole run   a plain run played to its end, its gaps counted over all of it
//
// The picture's anchor is the white flash of the second scene, at demo time 13.714286 s: the
// first frame that shows it is timed as it arrives on the terminal, and how far into the flash
// it was drawn is read from its colours (the flash fades from white, so its darkest channel
// tells). The sound's anchor is the track's sample 604,800 (the same beat) as the sink played
// it. The offset is sound minus picture: positive when the sound is late.
#pragma once

#include "music/synth.hpp"
#include "sound_lab/sound_stack.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace termdemo {

enum class Situation { start, seek, stop, slow_start, whole_run };

// The name on the command line, and the name in the table.
[[nodiscard]] const char* key(Situation situation);
[[nodiscard]] const char* name(Situation situation);

// A stack as measured: its server, the rate and forced quantum of its graph (0: the
// server's choice), and the name in the table.
struct StackSetup {
    test::Stack stack;
    int rate;
    int quantum;
    const char* label;
};

struct Outcome {
    double offset; // seconds
    // How far the offset wandered over the rest of the run, where the recording shows it
    // read by read (the graph at the track's rate): the largest minus the smallest of each
    // second's median, in seconds.
    std::optional<double> wander;
    std::size_t gaps;
    std::size_t gaps_at_stalls; // of them, the whole machine's stalls explain
    // Each gap no stall explains (when in the demo's time, the track time it skipped), then
    // the machine's stalls, for a closer look.
    std::string unexplained;
};

// One run of `program`: the offset and the gaps, or nothing (after a line on standard error).
[[nodiscard]] std::optional<Outcome> measure(const std::string& program, const StackSetup& setup,
                                             Situation situation, const Track& track);

} // namespace termdemo
