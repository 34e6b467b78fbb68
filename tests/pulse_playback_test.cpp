// The music as a listener hears it through a real sound server: the demo runs in a
// pseudo-terminal with its default device routed to a private PulseAudio, whose sink's
// monitor is recorded with the time of every read.
#include "music/synth.hpp"
#include "sound_lab/pulse_server.hpp"
#include "sound_lab/track_runs.hpp"
#include "support/pty_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using test::ExitStatus;
using test::LocatedTrack;
using test::PtyProcess;
using test::PulseRecorder;
using test::PulseRecording;
using test::PulseServer;
using test::TrackRun;

constexpr std::size_t SCENE_7_SAMPLE = 3'628'800; // 82.285713 s, where key 7 jumps to
// An idle null sink renders about 2 s ahead: the recorder starts well before the demo.
constexpr std::size_t LEAD_IN_SAMPLES = 3 * SAMPLE_RATE;
const std::string INTERRUPTED = "interrupted \u2014 terminal restored.\n";

const Track& the_track() {
    static const SharedTrack track = render_track();
    return *track;
}

// A server, its monitor recorded from a few seconds before the demo, and the demo playing
// through it.
class PulsePlaybackTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(server.failure(), "") << "a real sound server is needed for this test";
        ASSERT_EQ(recorder.failure(), "");
        ASSERT_TRUE(recorder.wait_for(LEAD_IN_SAMPLES, 60s));
        demo.emplace(PtyProcess::run({TERMDEMO_BINARY}, {.environment = server.environment()}));
    }

    // Keeps the terminal drained for `duration`.
    void play_for(std::chrono::milliseconds duration) {
        ASSERT_TRUE(demo->keeps_running_for(duration));
    }

    void quit() {
        demo->send("q");
        EXPECT_EQ(demo->wait(), ExitStatus::exited(0));
        EXPECT_EQ(demo->error_output(), INTERRUPTED);
    }

    // The runs of the track in the recording; every sound recorded is one of them.
    LocatedTrack located_runs() {
        recording = recorder.stop();
        LocatedTrack located = test::locate_track(recording.samples, the_track());
        EXPECT_EQ(located.foreign, 0U) << "recorded samples that are not the track's";
        EXPECT_FALSE(located.runs.empty()) << "no sound of the track was recorded";
        return located;
    }

    PulseServer server;
    PulseRecorder recorder{server};
    std::optional<PtyProcess> demo;
    PulseRecording recording;
};

std::string describe(const LocatedTrack& located) {
    std::string text;
    for (const TrackRun& run : located.runs) {
        text += "  recorded " + std::to_string(run.recorded) + ": track " +
                std::to_string(run.track) + " +" + std::to_string(run.length) + "\n";
    }
    return text;
}

// Stopped for 0.2 s, the process leaves the sound late at first; within a second it is heard
// as late behind the picture's clock as before the stop, give or take the tolerance.
TEST_F(PulsePlaybackTest, AStopLeavesNoLastingOffset) {
    play_for(3s);
    const steady_clock::time_point stopped = steady_clock::now();
    demo->kill(SIGSTOP);
    std::this_thread::sleep_for(200ms);
    demo->kill(SIGCONT);
    const steady_clock::time_point continued = steady_clock::now();
    play_for(2500ms);
    quit();

    const LocatedTrack located = located_runs();
    const std::vector<nanoseconds> before =
        test::heard_offsets(recording, located, stopped - 1500ms, stopped);
    const std::vector<nanoseconds> after =
        test::heard_offsets(recording, located, continued + 1s, continued + 2s);
    ASSERT_GT(before.size(), 50U) << describe(located);
    ASSERT_GT(after.size(), 50U) << describe(located);
    const nanoseconds change = test::median(after) - test::median(before);
    EXPECT_LE(std::chrono::abs(change), 30ms)
        << "the sound is " << std::chrono::duration_cast<std::chrono::milliseconds>(change).count()
        << " ms later after the stop than before it\n"
        << describe(located);
}

// Key 7 switches the sound to the samples from 3,628,800 on; nothing from before the target
// is heard after the switch.
TEST_F(PulsePlaybackTest, SevenSwitchesToTheLastSceneCleanly) {
    play_for(2s);
    demo->send("7");
    play_for(2s);
    quit();

    const LocatedTrack located = located_runs();
    const auto first_after =
        std::find_if(located.runs.begin(), located.runs.end(),
                     [](const TrackRun& run) { return run.track >= SCENE_7_SAMPLE; });
    ASSERT_NE(first_after, located.runs.end()) << describe(located);
    EXPECT_LE(first_after->track, SCENE_7_SAMPLE + 2 * 2205) << describe(located);
    std::size_t heard_after = 0; // a dropout on a busy machine may split it into several runs
    for (auto run = first_after; run != located.runs.end(); ++run) {
        EXPECT_GE(run->track, SCENE_7_SAMPLE) << describe(located);
        heard_after += run->length;
    }
    EXPECT_GT(heard_after, SAMPLE_RATE) << describe(located);
}

// Plays the whole demo.
class LongPulsePlayback : public PulsePlaybackTest {};

// A run left to its end is heard to the track's last sample before the program exits.
TEST_F(LongPulsePlayback, AFinishedRunIsHeardToTheLastSample) {
    EXPECT_EQ(demo->wait(150s), ExitStatus::exited(0));
    EXPECT_EQ(demo->error_output(), "");
    const LocatedTrack located = located_runs();
    ASSERT_FALSE(located.runs.empty());
    EXPECT_EQ(located.runs.back().track_end(), the_track().size()) << describe(located);
}

} // namespace
} // namespace termdemo
