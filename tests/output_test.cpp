#include "audio/output.hpp"
#include "audio/track_source.hpp"
#include "core/numeric.hpp"
#include "support/sound_file_device.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using test::FILE_DEVICE_LAG_FRAMES;
using test::ScopedHome;
using test::SoundFileDevice;

constexpr auto PATIENCE = 60s; // only reached when something is broken

// A track of distinct samples in [-0.9, 0.9], so that any sample out of place shows.
SharedTrack ramp_track(std::size_t length) {
    auto track = std::make_shared<Track>(length);
    for (std::size_t i = 0; i < length; ++i) {
        (*track)[i] = static_cast<float>(i) / static_cast<float>(length) * 1.8f - 0.9f;
    }
    return track;
}

std::vector<float> samples(const Track& track, std::size_t from, std::size_t to) {
    return {track.begin() + static_cast<std::ptrdiff_t>(from),
            track.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Collects what is written to standard error for the scope.
class StderrCapture {
  public:
    StderrCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written so far.
    std::string text() {
        std::fflush(stderr);
        std::string text;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

  private:
    void restore() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    std::FILE* file_;
    int saved_;
};

TEST(TrackSource, SeekRoundsToTheNearestSampleWithinTheTrack) {
    struct Case {
        std::chrono::nanoseconds target;
        std::uint64_t position;
    };
    const Case cases[] = {
        {0ns, 0},
        {82s + 285'713'196ns, 3'628'800}, // the seventh scene: 3,628,799.95 rounded
        {500ms, 22'050},
        {5ms, 221}, // 220.5 samples: halves go away from zero
        {11'337ns, 0},
        {11'338ns, 1},
        {92s + 571'426'392ns, 4'082'400}, // the end of the demo
        {100s, 4'082'400},                // past the end
        {std::chrono::nanoseconds::max(), 4'082'400},
        {-1s, 0},
    };
    TrackSource source(std::make_shared<const Track>(TRACK_SAMPLES, 0.0f));
    for (const Case& c : cases) {
        source.seek(c.target);
        EXPECT_EQ(source.position(), c.position) << c.target.count() << " ns";
        EXPECT_EQ(source.ended(), c.position == TRACK_SAMPLES) << c.target.count() << " ns";
    }
}

TEST(TrackSource, ReadsOnFromItsPositionUntilTheEnd) {
    const SharedTrack track = ramp_track(1000);
    TrackSource source(track);
    std::vector<float> out(600);

    ASSERT_EQ(source.read(out), 600U);
    EXPECT_EQ(out, samples(*track, 0, 600));
    ASSERT_EQ(source.read(out), 400U);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 400), samples(*track, 600, 1000));
    EXPECT_TRUE(source.ended());
    EXPECT_EQ(source.read(out), 0U);

    source.seek(10ms); // sample 441
    ASSERT_EQ(source.read(std::span(out).first(3)), 3U);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), samples(*track, 441, 444));
}

TEST(AudioOutput, WithoutSamplesOrDeviceWarnsOnceAndRunsVisualOnly) {
    struct Case {
        const char* name;
        SharedTrack track;
        SoundFileDevice::Kind device;
        std::string head; // the whole of standard error is head, the error's text, tail
        std::string tail;
    };
    const std::string empty = "warning: empty track; running visual-only.\n";
    const Case cases[] = {
        {"no track", nullptr, SoundFileDevice::Kind::float_samples, empty, ""},
        {"empty track", std::make_shared<const Track>(), SoundFileDevice::Kind::float_samples,
         empty, ""},
        // Also no line of the library's own diagnostics.
        {"missing card", ramp_track(10), SoundFileDevice::Kind::missing_card,
         "warning: no audio output device (", "); running visual-only.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SoundFileDevice device(c.device);
        const ScopedHome home(device.home());
        const DemoClock clock(Monotonic::now());
        StderrCapture captured;
        EXPECT_EQ(open_audio(c.track, clock), nullptr);
        const std::string text = captured.text();
        ASSERT_TRUE(text.starts_with(c.head) && text.ends_with(c.tail)) << text;
        const std::string error =
            text.substr(c.head.size(), text.size() - c.head.size() - c.tail.size());
        EXPECT_EQ(error.empty(), c.tail.empty()) << text;
        EXPECT_EQ(error.find('\n'), std::string::npos) << text;
        EXPECT_EQ(device.raw_bytes(), 0U);
    }
}

class FileDeviceTest : public testing::Test {
  protected:
    static constexpr std::size_t LENGTH = 100'000;

    // Waits until the device has taken `frames` samples, which the file shows a buffer later.
    void wait_until_taken(std::size_t frames, std::size_t sample_bytes = sizeof(float)) {
        ASSERT_TRUE(
            device.wait_for_bytes((frames - FILE_DEVICE_LAG_FRAMES) * sample_bytes, PATIENCE))
            << "the device holds " << device.raw_bytes() / sample_bytes << " samples";
    }

    SoundFileDevice device;
    ScopedHome home{device.home()};
    SharedTrack track = ramp_track(LENGTH);
    DemoClock clock{Monotonic::now()};
};

TEST_F(FileDeviceTest, PlaysTheTrackSampleForSample) {
    std::unique_ptr<AudioOutput> output = open_audio(track, clock);
    ASSERT_NE(output, nullptr);
    wait_until_taken(LENGTH);
    output.reset(); // the file gets the rest as the stream is dropped
    EXPECT_EQ(device.float_samples(), *track);
}

// A seek drops what the device still holds and plays on from the target; a seek past the
// end plays nothing more.
TEST_F(FileDeviceTest, SeekPlaysOnFromTheTarget) {
    std::unique_ptr<AudioOutput> output = open_audio(track, clock);
    ASSERT_NE(output, nullptr);
    wait_until_taken(LENGTH);

    EXPECT_EQ(output->seek(1s).kind, AudioOutput::SeekOutcome::Kind::done);
    wait_until_taken(LENGTH + (LENGTH - 44'100));
    EXPECT_EQ(output->seek(10s).kind, AudioOutput::SeekOutcome::Kind::done);
    output.reset();

    EXPECT_EQ(device.float_samples(), concat(*track, samples(*track, 44'100, LENGTH)));
}

// Releasing while the device thread is busy writing stops it cleanly; what was played so
// far is the start of the track.
TEST_F(FileDeviceTest, ReleaseWhilePlaying) {
    const SharedTrack long_track = ramp_track(TRACK_SAMPLES);
    std::unique_ptr<AudioOutput> output = open_audio(long_track, clock);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(device.wait_for_bytes(LENGTH * sizeof(float), PATIENCE));
    output.reset();
    const std::vector<float> played = device.float_samples();
    EXPECT_EQ(played, samples(*long_track, 0, played.size()));
}

// Waits until the stream has kept an error.
std::optional<std::string> kept_error(const AudioOutput& output) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!stream_error(output) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return stream_error(output);
}

// An error on the running stream is kept for the report: the first of the run, even when more
// follow after seeks, and it is reported once, by the closing. Nothing is written meanwhile
// (it would land in the picture), and the output stays open and answers seeks.
TEST(AudioOutput, StreamErrorIsKeptForTheReportOnce) {
    const SoundFileDevice device(SoundFileDevice::Kind::failing);
    const ScopedHome home(device.home());
    const DemoClock clock(Monotonic::now());
    StderrCapture captured;
    std::unique_ptr<AudioOutput> output = open_audio(ramp_track(100'000), clock);
    ASSERT_NE(output, nullptr);
    const std::optional<std::string> first = kept_error(*output);
    ASSERT_TRUE(first.has_value());
    const std::string head = "an error occurred on output stream: ";
    EXPECT_TRUE(first->starts_with(head)) << *first;
    EXPECT_GT(first->size(), head.size()) << *first;
    EXPECT_EQ(first->find('\n'), std::string::npos) << *first;

    for (const auto target : {0s, 1s}) {
        const std::uint64_t before = output->stream_errors();
        EXPECT_EQ(output->seek(target).kind, AudioOutput::SeekOutcome::Kind::done);
        // The prepared stream fails again: another error, and still the first is kept.
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (output->stream_errors() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_GT(output->stream_errors(), before) << "no further error after the seek";
        EXPECT_EQ(stream_error(*output), first);
    }

    const AudioClosing closing = close_audio(std::move(output), AudioOutput::Ending::Stop);
    EXPECT_EQ(closing.lines, std::vector<std::string>{*first});
    EXPECT_FALSE(closing.thread_left_behind);
    EXPECT_EQ(captured.text(), "");
}

// The signal mask of thread `tid` of this process, from /proc.
std::uint64_t blocked_signals(const std::string& tid) {
    std::ifstream status("/proc/self/task/" + tid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

std::uint64_t bit(int signal) {
    return std::uint64_t{1} << (signal - 1);
}

// The threads of this process other than the caller.
std::vector<std::string> other_threads() {
    const std::string self = std::to_string(::gettid());
    std::vector<std::string> others;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = task.path().filename();
        if (tid != self) others.push_back(tid);
    }
    return others;
}

// The terminal's signals are always handled on the main thread: the device thread blocks
// them, and the caller's own mask is left as it was. The crash signals are never blocked, so
// that a crash there still restores the terminal.
TEST_F(FileDeviceTest, DeviceThreadLeavesTerminalSignalsToTheMainThread) {
    const std::string self = std::to_string(::gettid());
    const std::uint64_t before = blocked_signals(self);
    std::unique_ptr<AudioOutput> output = open_audio(track, clock);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(blocked_signals(self), before);

    const std::uint64_t terminal = bit(SIGINT) | bit(SIGQUIT) | bit(SIGTSTP) | bit(SIGWINCH) |
                                   bit(SIGHUP) | bit(SIGTERM) | bit(SIGCONT);
    const std::uint64_t crashes =
        bit(SIGSEGV) | bit(SIGBUS) | bit(SIGFPE) | bit(SIGILL) | bit(SIGABRT);
    const std::vector<std::string> others = other_threads();
    EXPECT_GE(others.size(), 1U);
    for (const std::string& tid : others) {
        EXPECT_EQ(blocked_signals(tid) & terminal, terminal) << "thread " << tid;
        EXPECT_EQ(blocked_signals(tid) & crashes, 0U) << "thread " << tid;
    }
}

std::atomic<int> handled_on_own_stack{-1};

extern "C" void note_signal_stack(int) {
    stack_t stack{};
    ::sigaltstack(nullptr, &stack);
    handled_on_own_stack = (stack.ss_flags & SS_ONSTACK) != 0 ? 1 : 0;
}

// A handler on the device thread runs on a signal stack of that thread's own, so that a stack
// overflow there can still restore the terminal.
TEST_F(FileDeviceTest, DeviceThreadHasASignalStackOfItsOwn) {
    struct sigaction probe {};
    probe.sa_handler = note_signal_stack;
    probe.sa_flags = SA_ONSTACK;
    sigemptyset(&probe.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR2, &probe, &previous), 0);
    std::unique_ptr<AudioOutput> output = open_audio(track, clock);
    ASSERT_NE(output, nullptr);
    const std::vector<std::string> others = other_threads();
    ASSERT_EQ(others.size(), 1U) << "one device thread";

    handled_on_own_stack = -1;
    ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), std::stoi(others.front()), SIGUSR2), 0);
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (handled_on_own_stack < 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(handled_on_own_stack, 1);
    output.reset();
    ::sigaction(SIGUSR2, &previous, nullptr);
}

// Samples become 16-bit integers rounded to the nearest, halves away from zero, and clamped at
// full scale.
TEST(AudioOutput, IntegerOnlyDeviceGetsRoundedSamples) {
    struct Case {
        float sample;
        std::int16_t expected;
    };
    const float below_one = std::nextafter(1.0f, 0.0f);
    const Case cases[] = {
        {-1.5f, -32767},
        {-1.0f, -32767},
        {-0.5f, -16384}, // -16383.5: away from zero
        {-below_one, -32767},
        {-0.0f, 0},
        {0.0f, 0},
        {0.5f, 16384},
        {below_one, 32767},
        {1.0f, 32767},
        {1.5f, 32767},
        // Never in the track, and never undefined either.
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767},
    };
    const SoundFileDevice device(SoundFileDevice::Kind::int16_samples);
    const ScopedHome home(device.home());
    // The edge samples, then a ramp long enough to push them through the device.
    const SharedTrack ramp = ramp_track(50'000);
    auto track = std::make_shared<Track>();
    for (const Case& c : cases)
        track->push_back(c.sample);
    track->insert(track->end(), ramp->begin(), ramp->end());
    const DemoClock clock(Monotonic::now());
    std::unique_ptr<AudioOutput> output = open_audio(track, clock);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(device.wait_for_bytes((track->size() - FILE_DEVICE_LAG_FRAMES) * 2, PATIENCE));
    output.reset();

    const std::vector<std::int16_t> played = device.int16_samples();
    ASSERT_EQ(played.size(), track->size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(played[i], cases[i].expected) << "sample " << cases[i].sample;
    }
    for (std::size_t i = std::size(cases); i < track->size(); ++i) {
        ASSERT_EQ(played[i], static_cast<std::int16_t>(std::round((*track)[i] * 32767.0f))) << i;
    }
}

} // namespace
} // namespace termdemo
