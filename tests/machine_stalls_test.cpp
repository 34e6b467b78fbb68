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

struct Case {
    const char* what;
    std::vector<MachineStall> stalls;
    milliseconds heard_at;
    milliseconds skip;
    bool explained;
    std::vector<HeardGap> at_the_stall{}; // the other gaps heard
};

// A gap heard at the first stall: 35 ms of silence, and `skip` of the track passed over.
std::vector<HeardGap> silence_at_the_stall(milliseconds skip) {
    return {{ORIGIN + 1010ms, skip, 35ms}};
}

TEST(MachineStalls, AGapIsTheMachinesOnlyNearAStallAndNoLongerThanWhatTheSinkLost) {
    const SoundRecording recording = recording_with_holes();
    const Case cases[] = {
        {"a silence at the first stall", watched({STALLS[0]}), 1010ms, 0ms, true},
        {"the skip that makes good the first stall", watched({STALLS[0]}), 2200ms, 30ms, true},
        {"that skip with the allowance", watched({STALLS[0]}), 2200ms, 50ms, true},
        {"a skip beyond the hole and the allowance", watched({STALLS[0]}), 2200ms, 51ms, false},
        {"a gap too long after the stall", watched({STALLS[0]}), 2700ms, 30ms, false},
        {"a gap too long before the stall", watched({STALLS[0]}), 800ms, 0ms, false},
        {"a gap with no stall", watched({}), 1010ms, 0ms, false},
        {"one skip for two stalls in a row", watched({STALLS[0], STALLS[1]}), 2500ms, 55ms, true},
        {"beyond both holes and the allowance", watched({STALLS[0], STALLS[1]}), 2500ms, 76ms,
         false},
        {"the skip that makes good the hole and a silence at the stall", watched({STALLS[0]}),
         2200ms, 85ms, true, silence_at_the_stall(0ms)},
        {"beyond them and the allowance", watched({STALLS[0]}), 2200ms, 86ms, false,
         silence_at_the_stall(0ms)},
        {"less what the server skipped at the stall itself", watched({STALLS[0]}), 2200ms, 76ms,
         false, silence_at_the_stall(10ms)},
    };
    for (const Case& c : cases) {
        const HeardGap gap{ORIGIN + c.heard_at, c.skip};
        EXPECT_EQ(explained_by_a_stall(c.stalls, gap, c.at_the_stall, LATENCY, recording),
                  c.explained)
            << c.what;
    }
}

} // namespace
} // namespace termdemo::test
