// The music as a listener hears it through the sound stacks people have: the demo runs in a
// pseudo-terminal with its default device routed to a private server (PulseAudio, or
// PipeWire through its own ALSA plugin or through `pipewire-pulse`), whose sink's monitor is
// recorded with the time of every read.
#include "music/synth.hpp"
#include "sound_lab/machine_stalls.hpp"
#include "support/server_session.hpp"
#include "support/the_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using test::ExitStatus;
using test::Gap;
using test::in_ms;
using test::LocatedTrack;
using test::ServerSession;
using test::Stack;
using test::STREAM_LATENCY;
using test::the_track;
using test::TrackRun;

constexpr std::size_t SCENE_7_SAMPLE = 3'628'800; // 82.285713 s, where key 7 jumps to
const std::string INTERRUPTED = "interrupted \u2014 terminal restored.\n";

// A server of the stack, its monitor recorded from a few seconds before the demo, and the
// demo playing through it.
class ServerPlayback : public testing::TestWithParam<Stack> {
  protected:
    void SetUp() override {
        if (const std::string reason = ServerSession::not_run_reason(GetParam()); !reason.empty()) {
            GTEST_SKIP() << "not run: " << reason;
        }
        ASSERT_EQ(session.start(GetParam()), "");
    }

    // Keeps the terminal drained for `duration`.
    void play_for(std::chrono::milliseconds duration) {
        ASSERT_TRUE(session.demo->keeps_running_for(duration));
    }

    void quit() {
        session.demo->send("q");
        EXPECT_EQ(session.demo->wait(), ExitStatus::exited(0));
        EXPECT_EQ(session.demo->error_output(), INTERRUPTED);
    }

    // The runs of the track in the recording; every sound recorded is one of them.
    LocatedTrack located_runs() {
        LocatedTrack located = session.stop_recording();
        EXPECT_EQ(located.foreign, 0U) << "recorded samples that are not the track's";
        EXPECT_FALSE(located.runs.empty()) << "no sound of the track was recorded\n"
                                           << session.stack->logs();
        return located;
    }

    std::string describe(const LocatedTrack& located) const {
        return ServerSession::describe(located);
    }

    ServerSession session;
};

// Undisturbed, the track is heard in one piece after its first second. A gap the whole
// machine's stall explains (see explained_by_a_stall) is reported, not failed; any other is.
TEST_P(ServerPlayback, PlaysWithoutGaps) {
    const test::MachineStallWatch machine;
    const steady_clock::time_point began = steady_clock::now();
    play_for(6s);
    quit();
    const std::vector<test::MachineStall> stalls = machine.stalls();
    const LocatedTrack located = located_runs();
    ASSERT_FALSE(located.runs.empty());
    const std::vector<Gap> gaps = session.gaps_after_first_second(located);
    const std::vector<Gap> left = session.unexplained(gaps, stalls, STREAM_LATENCY);
    if (left.size() < gaps.size()) {
        std::printf("%zu gap(s) the machine's stalls explain\n", gaps.size() - left.size());
    }
    EXPECT_TRUE(left.empty()) << "gaps in the undisturbed play that no stall explains:\n"
                              << session.describe(left) << "the machine's stalls:\n"
                              << test::describe(stalls, began) << describe(located);
}

// Stopped for 0.2 s, the process leaves the sound late at first; from a second on it is heard
// about as late behind the picture's clock as before the stop, within 50 ms (a restarted
// stream takes a few seconds to grow its latency back, so the sound can be a little earlier
// at first; a stop left unmade good keeps it 200 ms late).
TEST_P(ServerPlayback, MakesGoodAStop) {
    play_for(4s);
    const steady_clock::time_point stopped = steady_clock::now();
    session.demo->kill(SIGSTOP);
    std::this_thread::sleep_for(200ms);
    session.demo->kill(SIGCONT);
    const steady_clock::time_point continued = steady_clock::now();
    play_for(3500ms);
    quit();

    const LocatedTrack located = located_runs();
    ASSERT_FALSE(located.runs.empty());
    const std::vector<nanoseconds> before =
        test::heard_offsets(session.recording, located, stopped - 2s, stopped);
    const std::vector<nanoseconds> after =
        test::heard_offsets(session.recording, located, continued + 1s, continued + 3s);
    ASSERT_GT(before.size(), 20U) << describe(located);
    ASSERT_GT(after.size(), 20U) << describe(located);
    const nanoseconds change = test::median(after) - test::median(before);
    EXPECT_LE(std::chrono::abs(change), 50ms)
        << "the sound is " << in_ms(change) << " ms later after the stop than before it\n"
        << describe(located);
}

// Key 7 switches the sound to the samples from 3,628,800 on; nothing from before the target
// is heard after the switch.
TEST_P(ServerPlayback, SevenSwitchesToTheLastSceneCleanly) {
    play_for(2s);
    session.demo->send("7");
    play_for(3s);
    quit();

    const LocatedTrack located = located_runs();
    const auto first_after =
        std::find_if(located.runs.begin(), located.runs.end(),
                     [](const TrackRun& run) { return run.track >= SCENE_7_SAMPLE; });
    ASSERT_NE(first_after, located.runs.end()) << describe(located);
    EXPECT_LE(first_after->track, SCENE_7_SAMPLE + 2 * 2205) << describe(located);
    std::size_t heard_after = 0;
    for (auto run = first_after; run != located.runs.end(); ++run) {
        EXPECT_GE(run->track, SCENE_7_SAMPLE) << describe(located);
        heard_after += run->length;
    }
    EXPECT_GT(heard_after, 2 * SAMPLE_RATE) << describe(located);
}

// A run left to its end (from the last scene, 10.3 s before it) is heard to the track's last
// sample before the program exits: what the device still held was played out.
TEST_P(ServerPlayback, AFinishedRunIsHeardToTheLastSample) {
    play_for(1s);
    session.demo->send("7");
    EXPECT_EQ(session.demo->wait(30s), ExitStatus::exited(0));
    EXPECT_EQ(session.demo->error_output(), "");
    const LocatedTrack located = located_runs();
    ASSERT_FALSE(located.runs.empty());
    EXPECT_EQ(located.runs.back().track_end(), the_track().size()) << describe(located);
    // Nothing of the last second is missed as the device plays out what it holds (a server
    // may still pause between two samples as it plays its last period).
    const std::size_t last_second = the_track().size() - SAMPLE_RATE;
    for (auto run = std::next(located.runs.begin()); run != located.runs.end(); ++run) {
        if (run->track <= last_second) continue;
        EXPECT_EQ(run->track, std::prev(run)->track_end()) << "samples skipped\n"
                                                           << describe(located);
    }
}

const auto STACKS =
    testing::Values(Stack::pulseaudio, Stack::pipewire_plugin, Stack::pipewire_pulse);
INSTANTIATE_TEST_SUITE_P(Stacks, ServerPlayback, STACKS, test::stack_test_name);

} // namespace
} // namespace termdemo
