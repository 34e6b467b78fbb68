// Finds the track in a recording: the stretches of recorded samples that are, bit for bit,
// consecutive samples of the track, and how late they were heard.
#pragma once

#include "sound_lab/machine_stalls.hpp"
#include "sound_lab/recording.hpp"

#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

namespace termdemo::test {

struct TrackRun {
    std::size_t recorded; // index of the run's first sample in the recording
    std::size_t track;    // the track index it equals
    std::size_t length;

    [[nodiscard]] std::size_t track_end() const { return track + length; }
};

struct LocatedTrack {
    std::vector<TrackRun> runs; // in recording order
    std::size_t foreign = 0;    // non-silent recorded samples that are in no run
};

// Runs shorter than a window of 64 samples are not found: the sound server drops or mixes
// nothing that short on its own. A recording whose samples were changed (256 non-silent
// samples in a row found nowhere in the track) is foreign from there on.
[[nodiscard]] LocatedTrack locate_track(std::span<const float> recording,
                                        std::span<const float> track);

// A place where the recording leaves the track's sequence: silence where the track went on,
// or a jump to another track index (a skip forward, or back).
struct Gap {
    std::size_t recorded;   // where in the recording the track is heard again
    std::size_t silent;     // recorded samples between the two runs
    std::ptrdiff_t skipped; // track samples passed over (negative: heard again)

    friend bool operator==(const Gap&, const Gap&) = default;
};

// The gaps between consecutive runs from recording index `from` on. A run that ends with the
// track ends nothing.
[[nodiscard]] std::vector<Gap> find_gaps(const LocatedTrack& located, std::size_t from);

// The gap as heard: when, the track time skipped, and the silence played in its place.
[[nodiscard]] HeardGap heard_gap(const SoundRecording& recording, const Gap& gap);

// How late the track was heard against a clock whose time 0 is at instant 0 of the steady
// clock: for the middle sample of every read of the recording in [from, to) that lies in a
// run, the instant it was played minus its track time.
[[nodiscard]] std::vector<std::chrono::nanoseconds>
heard_offsets(const SoundRecording& recording, const LocatedTrack& located,
              std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

// The median of `values` (not empty).
[[nodiscard]] std::chrono::nanoseconds median(std::vector<std::chrono::nanoseconds> values);

} // namespace termdemo::test
