// The music as the program plays it, run in a pseudo-terminal with its default sound device
// routed into a file: what arrives, what a seek key does to it, and a run without a device.
#include "music/synth.hpp"
#include "platform/terminal.hpp"
#include "support/pty_harness.hpp"
#include "support/sound_file_device.hpp"
#include "support/the_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace termdemo {
namespace {

using test::ExitStatus;
using test::FILE_DEVICE_LAG_FRAMES;
using test::PtyProcess;
using test::SoundFileDevice;
using test::the_track;

constexpr std::size_t SCENE_7_SAMPLE = 3'628'800; // 82.285713 s, where key 7 jumps to
const std::string INTERRUPTED = "interrupted \u2014 terminal restored.\n";

std::vector<float> track_from(std::size_t first) {
    return {the_track().begin() + static_cast<std::ptrdiff_t>(first), the_track().end()};
}

PtyProcess start_demo(const SoundFileDevice& device) {
    return PtyProcess::run({TERMDEMO_BINARY}, {.environment = device.environment()});
}

// Keeps the demo's terminal drained until the device has taken `samples` float samples (the
// file shows them a device buffer later).
bool wait_until_taken(PtyProcess& demo, const SoundFileDevice& device, std::size_t samples) {
    const std::size_t bytes = (samples - FILE_DEVICE_LAG_FRAMES) * sizeof(float);
    return demo.read_until([&](std::string_view) { return device.raw_bytes() >= bytes; });
}

// The whole track arrives, sample for sample, and quitting releases the device cleanly:
// nothing but the quit message on standard error.
TEST(Playback, TheDeviceGetsExactlyTheTrack) {
    const SoundFileDevice device;
    PtyProcess demo = start_demo(device);
    ASSERT_TRUE(wait_until_taken(demo, device, TRACK_SAMPLES));
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    EXPECT_EQ(demo.error_output(), INTERRUPTED);
    const std::vector<float> played = device.float_samples();
    ASSERT_EQ(played.size(), TRACK_SAMPLES);
    EXPECT_TRUE(played == the_track());
}

// Key 7 jumps the music to the last scene: the samples from 3,628,800 on arrive again after
// the ones played before the key.
TEST(Playback, SevenPlaysOnFromTheLastScene) {
    const SoundFileDevice device;
    PtyProcess demo = start_demo(device);
    ASSERT_TRUE(wait_until_taken(demo, device, TRACK_SAMPLES));
    demo.send("7");
    ASSERT_TRUE(wait_until_taken(demo, device, 2 * TRACK_SAMPLES - SCENE_7_SAMPLE));
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    EXPECT_EQ(demo.error_output(), INTERRUPTED);

    std::vector<float> expected = the_track();
    const std::vector<float> tail = track_from(SCENE_7_SAMPLE);
    expected.insert(expected.end(), tail.begin(), tail.end());
    const std::vector<float> played = device.float_samples();
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected);
}

// An error on the running stream never lands in the picture: its one line follows on
// standard error once the terminal is restored, before the way the run ended.
TEST(Playback, AStreamErrorIsReportedAfterTheTerminalIsBack) {
    const SoundFileDevice device(SoundFileDevice::Kind::failing);
    PtyProcess demo = PtyProcess::run(
        {TERMDEMO_BINARY}, {.environment = device.environment(), .stderr_to_terminal = true});
    ASSERT_TRUE(demo.read_until_contains("\x1b[1;1H")); // frames are drawn
    EXPECT_TRUE(demo.keeps_running_for(std::chrono::milliseconds(500)));
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    const std::string& seen = demo.output();
    const std::size_t restored = seen.rfind(LEAVE_ALTERNATE_SCREEN);
    ASSERT_NE(restored, std::string::npos);
    const std::string after = seen.substr(restored + LEAVE_ALTERNATE_SCREEN.size());
    const std::string head = "an error occurred on output stream: ";
    EXPECT_EQ(seen.find(head), restored + LEAVE_ALTERNATE_SCREEN.size()) << after;
    EXPECT_TRUE(after.ends_with("\r\n" + std::string("interrupted \u2014 terminal restored.\r\n")))
        << after;
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2) << after;
}

// Without a sound device (a default device that names a card that does not exist), the run
// says so in one line and plays on visually.
TEST(Playback, WithoutADeviceTheRunWarnsOnceAndGoesOn) {
    const SoundFileDevice device(SoundFileDevice::Kind::missing_card);
    PtyProcess demo = start_demo(device);
    ASSERT_TRUE(demo.read_until_contains("\x1b[1;1H")); // frames are drawn
    EXPECT_TRUE(demo.keeps_running_for(std::chrono::milliseconds(300)));
    demo.send("7"); // a seek in a visual-only run moves the picture only
    EXPECT_TRUE(demo.keeps_running_for(std::chrono::milliseconds(300)));
    demo.send("q");
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    const std::string head = "warning: no audio output device (";
    const std::string tail = "); running visual-only.\n" + INTERRUPTED;
    const std::string& errors = demo.error_output();
    EXPECT_TRUE(errors.starts_with(head) && errors.ends_with(tail)) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
}

} // namespace
} // namespace termdemo
