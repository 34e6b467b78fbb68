// A real sound server that stops answering for a while mid-run (stopped with SIGSTOP, as a
// server wedged after a suspend): the picture goes on meanwhile, and once the server answers
// again the sound is heard with the picture as before.
#include "music/synth.hpp"
#include "sound_lab/pulse_server.hpp"
#include "sound_lab/track_runs.hpp"
#include "support/pty_harness.hpp"
#include "support/the_track.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using test::ExitStatus;
using test::PtyProcess;
using test::PulseRecorder;
using test::PulseServer;
using test::the_track;

// An idle null sink renders about 2 s ahead: the recorder starts well before the demo.
constexpr std::size_t LEAD_IN_SAMPLES = 3 * SAMPLE_RATE;

TEST(PulseServerStall, TheSoundRejoinsThePictureWhenTheServerAnswersAgain) {
    PulseServer server;
    ASSERT_EQ(server.failure(), "") << "a real sound server is needed for this test";
    PulseRecorder recorder(server);
    ASSERT_EQ(recorder.failure(), "");
    ASSERT_TRUE(recorder.wait_for(LEAD_IN_SAMPLES, 60s));
    PtyProcess demo = PtyProcess::run({TERMDEMO_BINARY}, {.environment = server.environment()});
    ASSERT_TRUE(demo.keeps_running_for(3s));

    const steady_clock::time_point stopped = steady_clock::now();
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    const std::size_t before = demo.output().size();
    const bool ran = demo.keeps_running_for(1500ms);
    ::kill(server.pid(), SIGCONT);
    const steady_clock::time_point continued = steady_clock::now();
    ASSERT_TRUE(ran);
    EXPECT_GT(demo.output().size(), before + 10000) << "the picture waited for the server";

    ASSERT_TRUE(demo.keeps_running_for(3s));
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    EXPECT_EQ(demo.error_output(), "interrupted \u2014 terminal restored.\n");

    const test::SoundRecording recording = recorder.stop();
    const test::LocatedTrack located = test::locate_track(recording.samples, the_track());
    EXPECT_EQ(located.foreign, 0U) << "recorded samples that are not the track's";
    const std::vector<nanoseconds> offsets_before =
        test::heard_offsets(recording, located, stopped - 1500ms, stopped);
    const std::vector<nanoseconds> offsets_after =
        test::heard_offsets(recording, located, continued + 1500ms, continued + 2500ms);
    ASSERT_GT(offsets_before.size(), 50U);
    ASSERT_GT(offsets_after.size(), 50U) << "the sound did not come back";
    const nanoseconds change = test::median(offsets_after) - test::median(offsets_before);
    EXPECT_LE(std::chrono::abs(change), 30ms)
        << "the sound is " << std::chrono::duration_cast<std::chrono::milliseconds>(change).count()
        << " ms later after the server's stall than before it";
}

} // namespace
} // namespace termdemo
