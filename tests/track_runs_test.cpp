/*
 * Tests locate_track and find_gaps on recordings spliced from pieces of a synthetic track and runs
 * of silence. Because every track sample is distinct, locate_track can place each window of a
 * recording in one spot only, and find_gaps reports where the recording departs from straight
 * playback. In these cases a Gap holds the recording index where the track resumes, the samples of
 * silence before it, and the jump in track position, negative when a part is heard again.
 */
#include "sound_lab/track_runs.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace termdemo {
namespace {

using test::Gap;
using test::LocatedTrack;

// A track of distinct samples, so that every window of it is found in one place only.
std::vector<float> distinct_track(std::size_t length) {
    // Samples rise by 1e-5 from 0.25, so no two are equal: even at 200,000 samples the step stays
    // well above a float's spacing.
    std::vector<float> track;
    for (std::size_t i = 0; i < length; ++i)
        track.push_back(0.25f + static_cast<float>(i) * 1e-5f);
    return track;
}

std::vector<float> part(const std::vector<float>& track, std::size_t from, std::size_t to) {
    return {track.begin() + static_cast<std::ptrdiff_t>(from),
            track.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Takes the left piece by value and appends the right, so pieces chain as silence + part +
// silence.
std::vector<float> operator+(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TrackRuns, FindsTheGapsWhereTheRecordingLeavesTheTrack) {
    const std::vector<float> track = distinct_track(4000);
    const std::vector<float> silence(100, 0.0f);
    struct Case {
        const char* name;
        std::vector<float> recording;
        std::vector<Gap> gaps;
    };
    const Case cases[] = {
        {"in one piece, with silence before and after",
         silence + part(track, 0, 4000) + silence,
         {}},
        {"a silence in the middle",
         part(track, 0, 1000) + silence + part(track, 1000, 2000),
         {{1100, 100, 0}}},
        {"a skip forward", part(track, 0, 1000) + part(track, 1500, 2500), {{1000, 0, 500}}},
        {"a silence, then a skip as large",
         part(track, 0, 1000) + silence + part(track, 1100, 2000),
         {{1100, 100, 100}}},
        {"heard again", part(track, 0, 1000) + part(track, 800, 1800), {{1000, 0, -200}}},
    };
    for (const Case& c : cases) {
        const LocatedTrack located = test::locate_track(c.recording, track);
        // Zero foreign samples here means the silence is not counted as foreign either.
        EXPECT_EQ(located.foreign, 0U) << c.name;
        EXPECT_EQ(test::find_gaps(located, 0), c.gaps) << c.name;
    }
}

TEST(TrackRuns, CountsOnlyTheGapsFromTheGivenIndex) {
    const std::vector<float> track = distinct_track(4000);
    const LocatedTrack located = test::locate_track(
        part(track, 0, 500) + part(track, 600, 1500) + part(track, 1700, 2500), track);
    // The recording skips 100 after index 500 and 200 after index 1400; from index 1000 only the
    // second gap is returned.
    EXPECT_EQ(test::find_gaps(located, 1000), (std::vector<Gap>{{1400, 0, 200}}));
}

// A recording whose samples were changed is foreign throughout, and found so at once.
TEST(TrackRuns, AChangedRecordingIsForeign) {
    const std::vector<float> track = distinct_track(200'000);
    std::vector<float> scaled = part(track, 1000, 101'000);
    // Halving every sample leaves no window equal to any part of the track.
    for (float& sample : scaled)
        sample *= 0.5f;
    const LocatedTrack located = test::locate_track(scaled, track);
    EXPECT_TRUE(located.runs.empty());
    EXPECT_EQ(located.foreign, scaled.size());
}

} // namespace
} // namespace termdemo
