/*
 * Scans a recording left to right, extending the current run while each sample equals the track's
 * next one. Otherwise it searches the whole track for a 64-sample window that matches bit for bit:
 * a match starts a new run, silence is skipped, and anything else counts as foreign. find_gaps
 * compares neighbouring runs. heard_offsets maps each read of the recording to a run and a playing
 * time. heard_gap turns a gap's sample counts into durations.
 */
#include "sound_lab/track_runs.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

namespace termdemo::test {

namespace {

constexpr std::size_t WINDOW = 64;
// A recording of the track heard bit for bit fails to match only in the windows that straddle
// a break. This many failures in a row mean the samples were changed (resampled, scaled): the
// rest is counted as foreign without searching, so that the search never takes minutes.
constexpr std::size_t GIVE_UP_AFTER = 4 * WINDOW;

bool same(float a, float b) {
    // Compares bit patterns, not values, so -0.0 differs from 0.0 and a NaN can equal itself; a
    // resampled or scaled recording fails this test.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool silent(float sample) {
    // Compares values, so both +0.0 and -0.0 count as silent.
    return sample == 0.0f;
}

// The track index where the recording's samples from `at` on begin, for a whole window; the
// one nearest `expected` when the track repeats itself.
std::optional<std::size_t> find_window(std::span<const float> recording, std::size_t at,
                                       std::span<const float> track, std::size_t expected) {
    // A window that would run past the recording's end finds nothing, so without an open run the
    // last 63 non-silent samples count as foreign; a track shorter than a window matches nowhere.
    if (at + WINDOW > recording.size() || track.size() < WINDOW) return std::nullopt;
    const std::span<const float> window = recording.subspan(at, WINDOW);
    std::optional<std::size_t> best;
    const auto distance = [expected](std::size_t j) {
        return j > expected ? j - expected : expected - j;
    };
    // Tries every start position in the track; the first-sample check avoids the full 64-sample
    // comparison at most of them. On equal distance the earlier index stays, because only a
    // strictly smaller distance replaces best.
    for (std::size_t j = 0; j + WINDOW <= track.size(); ++j) {
        if (!same(track[j], window[0])) continue;
        if (!std::equal(window.begin(), window.end(),
                        track.begin() + static_cast<std::ptrdiff_t>(j), same)) {
            continue;
        }
        if (!best || distance(j) < distance(*best)) best = j;
    }
    return best;
}

} // namespace

LocatedTrack locate_track(std::span<const float> recording, std::span<const float> track) {
    LocatedTrack located;
    std::optional<TrackRun> run;
    std::size_t i = 0;
    std::size_t failures = 0; // in a row
    const auto close = [&] {
        if (run) located.runs.push_back(*run);
        run.reset();
    };
    while (i < recording.size()) {
        // A run is extended only while the track has samples left, so a run that reaches the
        // track's end is closed by the next sample and a fresh search begins.
        if (run && run->track_end() < track.size() && same(recording[i], track[run->track_end()])) {
            ++run->length;
            ++i;
            continue;
        }
        close();
        if (silent(recording[i])) {
            ++i;
            continue;
        }
        // Where a track that went on in real time would be now.
        std::size_t expected = 0;
        if (!located.runs.empty()) {
            const TrackRun& last = located.runs.back();
            // Example: the last run ended at recording index 1000 and track index 5000; at i =
            // 1100, expected is 5000 + 100 = 5100.
            expected = last.track_end() + (i - (last.recorded + last.length));
        }
        if (const std::optional<std::size_t> j = find_window(recording, i, track, expected)) {
            // Starts with length 0; the next pass extends it, because recording[i] equals track[j]
            // by the window match, so every new run covers at least 64 samples.
            run = TrackRun{i, *j, 0};
            failures = 0;
            continue;
        }
        ++located.foreign;
        ++i;
        // Failures count searches since the last match, with silent samples not counted; after 256
        // of them, all remaining non-silent samples are counted foreign and no further runs are
        // found.
        if (++failures == GIVE_UP_AFTER) {
            located.foreign += static_cast<std::size_t>(
                std::count_if(recording.begin() + static_cast<std::ptrdiff_t>(i), recording.end(),
                              [](float sample) { return !silent(sample); }));
            break;
        }
    }
    close();
    return located;
}

std::vector<Gap> find_gaps(const LocatedTrack& located, std::size_t from) {
    std::vector<Gap> gaps;
    // Each gap lies between a run and the one before it, so fewer than two runs give no gaps.
    for (std::size_t i = 1; i < located.runs.size(); ++i) {
        const TrackRun& before = located.runs[i - 1];
        const TrackRun& after = located.runs[i];
        if (after.recorded < from) continue;
        // Cannot underflow: runs are in recording order and each starts at or after the previous
        // one's end.
        const std::size_t silent = after.recorded - (before.recorded + before.length);
        // Example: before covers track 100..199 (track_end 200) and after starts at track 150, so
        // skipped is -50, meaning fifty track samples are heard again.
        const auto skipped = static_cast<std::ptrdiff_t>(after.track) -
                             static_cast<std::ptrdiff_t>(before.track_end());
        if (silent != 0 || skipped != 0) gaps.push_back({after.recorded, silent, skipped});
    }
    return gaps;
}

std::vector<std::chrono::nanoseconds> heard_offsets(const SoundRecording& recording,
                                                    const LocatedTrack& located,
                                                    std::chrono::steady_clock::time_point from,
                                                    std::chrono::steady_clock::time_point to) {
    std::vector<std::chrono::nanoseconds> offsets;
    std::size_t begin = 0;
    auto run = located.runs.begin();
    for (const SoundRecording::Read& read : recording.reads) {
        // Each read's middle lies halfway between the previous read's end and its own. Because
        // reads and runs both advance through the recording, the run iterator only moves forward.
        const std::size_t middle = (begin + read.end) / 2;
        begin = read.end;
        while (run != located.runs.end() && run->recorded + run->length <= middle)
            ++run;
        // Skips a read whose middle lies past the last run, or in the stretch before the next run
        // begins.
        if (run == located.runs.end() || run->recorded > middle) continue;
        const std::chrono::steady_clock::time_point at = recording.time_of(middle);
        if (at < from || at >= to) continue;
        const auto track_index = static_cast<std::int64_t>(run->track + (middle - run->recorded));
        // Converts at 44,100 samples a second, truncating; track index 44,100 is 1 s, 22,050 is
        // 500 ms.
        const std::chrono::nanoseconds track_time(track_index * 1'000'000'000 / 44'100);
        // The play instant minus the sample's place in the track; the offset stays constant while
        // the track plays on without gaps.
        offsets.push_back(at.time_since_epoch() - track_time);
    }
    return offsets;
}

std::chrono::nanoseconds median(std::vector<std::chrono::nanoseconds> values) {
    // For an even count this takes the upper of the two middle values, not their mean; four values
    // give the one at sorted index 2. Only the by-value copy is reordered.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

HeardGap heard_gap(const SoundRecording& recording, const Gap& gap) {
    using std::chrono::nanoseconds;
    const auto samples_time = [&](std::int64_t samples) {
        // Example: 441 samples at 44,100 Hz is 10 ms; a negative skipped count gives a negative
        // duration.
        return nanoseconds(samples * 1'000'000'000 / recording.rate);
    };
    return HeardGap{recording.time_of(gap.recorded), samples_time(gap.skipped),
                    samples_time(static_cast<std::int64_t>(gap.silent))};
}

} // namespace termdemo::test
