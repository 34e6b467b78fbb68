// The rule that tells a gap the machine made from one the demo made, on a small recording:
// a sink at 1,000 Hz read every 10 ms, which loses 30 ms at 1 s and 25 ms at 1.5 s (the
// stalls), so that the sound is 55 ms behind after both; more where the sink also played
// silence in the track's place at a stall.
#include "sound_lab/machine_stalls.hpp"

#include <gtest/gtest.h>

namespace termdemo::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

const steady_clock::time_point ORIGIN{10s};
constexpr auto LATENCY = 100ms;

struct Stall {
    milliseconds at;
    milliseconds lost;
};
constexpr Stall STALLS[] = {{1000ms, 30ms}, {1500ms, 25ms}};

SoundRecording recording_with_holes() {
    SoundRecording recording;
    recording.rate = 1000;
    milliseconds late{0};
    for (milliseconds played{0}; played < 5s; played += 10ms) {
        for (const Stall& stall : STALLS) {
            if (played == stall.at) late += stall.lost;
        }
        recording.samples.resize(recording.samples.size() + 10, 0.5f);
        recording.reads.push_back({recording.samples.size(), ORIGIN + played + late, 0ms});
    }
    return recording;
}

std::vector<MachineStall> watched(std::initializer_list<Stall> stalls) {
    std::vector<MachineStall> seen;
    for (const Stall& stall : stalls)
        seen.push_back({ORIGIN + stall.at, ORIGIN + stall.at + stall.lost});
    return seen;
}

// A gap heard `at` into the recording, that skipped `skip` after `silence`.
HeardGap heard(milliseconds at, milliseconds skip, milliseconds silence = 0ms) {
    return {ORIGIN + at, skip, silence};
}

struct Case {
    const char* what;
    std::vector<MachineStall> stalls;
    HeardGap gap;
    bool explained;
    std::vector<HeardGap> others{}; // the other gaps heard (the gap itself may be among them)
};

TEST(MachineStalls, AGapIsTheMachinesOnlyNearAStallAndNoLongerThanTheHole) {
    const SoundRecording recording = recording_with_holes();
    // 35 ms of silence at the first stall, and what the server skipped there itself.
    const HeardGap silence = heard(1010ms, 0ms, 35ms);
    const HeardGap silence_and_skip = heard(1010ms, 10ms, 35ms);
    const Case cases[] = {
        {"a silence at the first stall", watched({STALLS[0]}), heard(1010ms, 0ms, 35ms), true},
        {"the skip that makes good the first stall", watched({STALLS[0]}), heard(2200ms, 30ms),
         true},
        {"that skip with the allowance", watched({STALLS[0]}), heard(2200ms, 50ms), true},
        {"a skip beyond the hole and the allowance", watched({STALLS[0]}), heard(2200ms, 51ms),
         false},
        {"a gap too long after the stall", watched({STALLS[0]}), heard(2700ms, 30ms), false},
        {"a gap too long before the stall", watched({STALLS[0]}), heard(800ms, 0ms), false},
        {"a gap with no stall", watched({}), heard(1010ms, 0ms), false},
        {"one skip for two stalls in a row", watched({STALLS[0], STALLS[1]}), heard(2500ms, 55ms),
         true},
        {"beyond both holes and the allowance", watched({STALLS[0], STALLS[1]}),
         heard(2500ms, 76ms), false},
        {"the skip that makes good the hole and a silence at the stall",
         watched({STALLS[0]}),
         heard(2200ms, 85ms),
         true,
         {silence}},
        {"beyond them and the allowance",
         watched({STALLS[0]}),
         heard(2200ms, 86ms),
         false,
         {silence}},
        {"less what the server skipped at the stall itself",
         watched({STALLS[0]}),
         heard(2200ms, 76ms),
         false,
         {silence_and_skip}},
        {"a silence and a skip in one gap at the stall",
         watched({STALLS[0]}),
         heard(1010ms, 85ms, 35ms),
         true,
         {heard(1010ms, 85ms, 35ms)}},
        {"that gap skipping beyond the hole, its silence and the allowance",
         watched({STALLS[0]}),
         heard(1010ms, 86ms, 35ms),
         false,
         {heard(1010ms, 86ms, 35ms)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(explained_by_a_stall(c.stalls, c.gap, c.others, LATENCY, recording), c.explained)
            << c.what;
    }
}

} // namespace
} // namespace termdemo::test
