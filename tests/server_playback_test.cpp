// The music as a listener hears it through the sound stacks people have: the demo runs in a
// pseudo-terminal with its default device routed to a private server (PulseAudio, or
// PipeWire through its own ALSA plugin or through `pipewire-pulse`), whose sink's monitor is
// recorded with the time of every read.
#include "music/synth.hpp"
#include "sound_lab/machine_stalls.hpp"
#include "sound_lab/sound_stack.hpp"
#include "sound_lab/track_runs.hpp"
#include "support/pty_harness.hpp"
#include "support/the_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using test::ExitStatus;
using test::Gap;
using test::LocatedTrack;
using test::PtyProcess;
using test::SoundRecorder;
using test::SoundRecording;
using test::SoundStack;
using test::Stack;
using test::the_track;
using test::TrackRun;

constexpr std::size_t SCENE_7_SAMPLE = 3'628'800; // 82.285713 s, where key 7 jumps to
// An idle PulseAudio null sink renders about 2 s ahead: the recorder starts well before the
// demo. A PipeWire sink runs only while a stream is linked to it.
constexpr std::size_t LEAD_IN_SAMPLES = 3 * SAMPLE_RATE;
const std::string INTERRUPTED = "interrupted \u2014 terminal restored.\n";

// Why the make target that installs the test packages left this stack's server out (it would
// have removed one of the machine's own packages); empty when it did not.
std::string not_run_reason(Stack stack) {
    const std::string mark =
        std::string(TERMDEMO_BUILD_DIR) + "/not-run/" + test::server_name(stack);
    return std::filesystem::exists(mark) ? test::read_text(mark) : std::string();
}

std::string describe(const LocatedTrack& located) {
    std::string text;
    for (const TrackRun& run : located.runs) {
        text += "  recorded " + std::to_string(run.recorded) + ": track " +
                std::to_string(run.track) + " +" + std::to_string(run.length) + "\n";
    }
    return text;
}

std::string describe(const std::vector<Gap>& gaps) {
    std::string text;
    for (const Gap& gap : gaps) {
        text += "  at recorded " + std::to_string(gap.recorded) + ": " +
                std::to_string(gap.silent) + " silent, " + std::to_string(gap.skipped) +
                " skipped\n";
    }
    return text;
}

long long in_ms(nanoseconds value) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(value).count();
}

// A server of the stack, its monitor recorded from a few seconds before the demo, and the
// demo playing through it.
class ServerPlayback : public testing::TestWithParam<Stack> {
  protected:
    void SetUp() override {
        if (const std::string reason = not_run_reason(GetParam()); !reason.empty()) {
            GTEST_SKIP() << "not run: " << reason;
        }
        stack.emplace(GetParam(), static_cast<int>(SAMPLE_RATE), TERMDEMO_PIPEWIRE_ALSA_DIR);
        ASSERT_EQ(stack->failure(), "") << "a real sound server is needed for this test";
        recorder = stack->record();
        ASSERT_EQ(recorder->failure(), "") << stack->logs();
        ASSERT_TRUE(recorder->wait_for(LEAD_IN_SAMPLES, 60s)) << recorder->failure() << "\n"
                                                              << stack->logs();
        demo.emplace(PtyProcess::run({TERMDEMO_BINARY}, {.environment = stack->environment()}));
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
        recording = recorder->stop();
        LocatedTrack located = test::locate_track(recording.samples, the_track());
        EXPECT_EQ(located.foreign, 0U) << "recorded samples that are not the track's";
        EXPECT_FALSE(located.runs.empty()) << "no sound of the track was recorded\n"
                                           << stack->logs();
        return located;
    }

    // The gaps after the first second of sound, before recording index `end`, but those
    // where the recorder missed samples.
    std::vector<Gap> gaps_after_first_second(const LocatedTrack& located,
                                             std::size_t end = SIZE_MAX) const {
        if (located.runs.empty()) return {};
        std::vector<Gap> gaps =
            test::find_gaps(located, located.runs.front().recorded + SAMPLE_RATE);
        std::erase_if(gaps, [&](const Gap& gap) {
            return gap.recorded >= end || std::find(recording.lost.begin(), recording.lost.end(),
                                                    gap.recorded) != recording.lost.end();
        });
        return gaps;
    }

    // The recording index of the first sample played at or after `instant`.
    [[nodiscard]] std::size_t index_at(steady_clock::time_point instant) const {
        const auto read =
            std::find_if(recording.reads.begin(), recording.reads.end(),
                         [&](const SoundRecording::Read& r) { return r.at >= instant; });
        return read == recording.reads.end() ? recording.samples.size() : read->end;
    }

    std::optional<SoundStack> stack;
    std::unique_ptr<SoundRecorder> recorder;
    std::optional<PtyProcess> demo;
    SoundRecording recording;
};

// Undisturbed, the track is heard in one piece after its first second. A gap where the
// whole machine stopped for a moment (a sound server that cannot run misses its cycle, and
// the sound may then be moved back to the picture a second later) is not the demo's: it is
// reported, not failed. One anywhere else is.
TEST_P(ServerPlayback, PlaysWithoutGaps) {
    const test::MachineStallWatch machine;
    play_for(6s);
    quit();
    const std::vector<test::MachineStall> stalls = machine.stalls();
    const LocatedTrack located = located_runs();
    ASSERT_FALSE(located.runs.empty());
    std::vector<Gap> gaps = gaps_after_first_second(located);
    const std::size_t all_gaps = gaps.size();
    std::erase_if(gaps, [&](const Gap& gap) {
        return test::heard_at_a_stall(stalls, recording.time_of(gap.recorded));
    });
    if (gaps.size() < all_gaps) {
        std::printf("%zu gap(s) where the machine stalled (%zu stall(s) of 10 ms or more)\n",
                    all_gaps - gaps.size(), stalls.size());
    }
    EXPECT_TRUE(gaps.empty()) << "gaps in the undisturbed play, with the machine running:\n"
                              << describe(gaps) << describe(located);
}

// Stopped for 0.2 s, the process leaves the sound late at first; from a second on it is heard
// about as late behind the picture's clock as before the stop, within 50 ms (a restarted
// stream takes a few seconds to grow its latency back, so the sound can be a little earlier
// at first; a stop left unmade good keeps it 200 ms late).
TEST_P(ServerPlayback, MakesGoodAStop) {
    play_for(4s);
    const steady_clock::time_point stopped = steady_clock::now();
    demo->kill(SIGSTOP);
    std::this_thread::sleep_for(200ms);
    demo->kill(SIGCONT);
    const steady_clock::time_point continued = steady_clock::now();
    play_for(3500ms);
    quit();

    const LocatedTrack located = located_runs();
    ASSERT_FALSE(located.runs.empty());
    const std::vector<nanoseconds> before =
        test::heard_offsets(recording, located, stopped - 2s, stopped);
    const std::vector<nanoseconds> after =
        test::heard_offsets(recording, located, continued + 1s, continued + 3s);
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
    demo->send("7");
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
    demo->send("7");
    EXPECT_EQ(demo->wait(30s), ExitStatus::exited(0));
    EXPECT_EQ(demo->error_output(), "");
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

std::string stack_name(const testing::TestParamInfo<Stack>& info) {
    std::string text = test::name(info.param);
    std::replace(text.begin(), text.end(), '-', '_');
    return text;
}

const auto STACKS =
    testing::Values(Stack::pulseaudio, Stack::pipewire_plugin, Stack::pipewire_pulse);
INSTANTIATE_TEST_SUITE_P(Stacks, ServerPlayback, STACKS, stack_name);

} // namespace
} // namespace termdemo
