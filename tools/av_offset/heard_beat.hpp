// What a recording of one measuring run says: when the anchor beat was heard, and when the
// sound had gaps outside the stretch the run disturbed on purpose.
#pragma once

#include "music/synth.hpp"
#include "sound_lab/machine_stalls.hpp"
#include "sound_lab/recording.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace termdemo {

struct HeardRun {
    std::optional<std::chrono::steady_clock::time_point> beat; // absent: not heard
    std::vector<test::HeardGap> gaps; // a resampled recording's show no skip
};

// Where the recording leaves the track's sequence after the first second of sound, outside
// [disturbed_from, disturbed_to) and not where the recorder missed samples. A recording at the
// track's own rate is compared sample for sample (silences and skips); a resampled one can only
// show its silences (1 ms or longer; the track has none after its first second). `beat_sample` is
// found exactly in the first case, and by correlation within `search` of `expected` in the second.
[[nodiscard]] HeardRun analyse(const test::SoundRecording& recording, const Track& track,
                               std::size_t beat_sample,
                               std::chrono::steady_clock::time_point expected,
                               std::chrono::nanoseconds search,
                               std::chrono::steady_clock::time_point disturbed_from,
                               std::chrono::steady_clock::time_point disturbed_to);

} // namespace termdemo
