// What a seek says happened, through a real sound server that stops answering: a seek that
// gets no answer in time, one made while it is still unanswered, and a refusal that arrives
// after its seek stopped waiting, which is still told once.
#include "audio/output.hpp"
#include "sound_lab/pulse_server.hpp"
#include "support/scoped_environment.hpp"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using Kind = AudioOutput::SeekOutcome::Kind;

SharedTrack quiet_track() {
    return std::make_shared<Track>(20 * 44'100, 0.25f);
}

// The demo's output playing through a private PulseAudio.
class SeekOutcome : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(server.failure(), "") << "a real sound server is needed for this test";
        environment.emplace(server.environment());
        output = open_audio(quiet_track(), clock);
        ASSERT_NE(output, nullptr);
        std::this_thread::sleep_for(500ms);
    }

    test::PulseServer server;
    std::optional<test::ScopedEnvironment> environment;
    const DemoClock clock{Monotonic::now()};
    std::unique_ptr<AudioOutput> output;
};

TEST_F(SeekOutcome, AServerThatStopsAnsweringLeavesSeeksUnansweredAndItsRefusalIsToldLate) {
    EXPECT_EQ(output->seek(1s).kind, Kind::done) << "a server that answers takes the seek";

    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    EXPECT_EQ(output->seek(2s).kind, Kind::no_answer);
    const AudioOutput::SeekOutcome busy = output->seek(3s);
    EXPECT_EQ(busy.kind, Kind::busy);
    EXPECT_EQ(seek_audio(*output, 4s), std::nullopt) << "nothing to tell yet";

    // The server goes away: the seek the device thread is inside fails, after its caller
    // stopped waiting.
    ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
    std::optional<std::string> told;
    for (int i = 0; i < 50 && !told; ++i) {
        std::this_thread::sleep_for(100ms);
        told = output->seek(5s).late_refusal;
    }
    ASSERT_TRUE(told.has_value()) << "the late refusal was never told";
    EXPECT_FALSE(told->empty());
    // Later seeks are refused in their own right; the late one is not told again.
    const AudioOutput::SeekOutcome later = output->seek(6s);
    EXPECT_EQ(later.kind, Kind::refused);
    EXPECT_EQ(later.late_refusal, std::nullopt) << "told twice";

    const AudioClosing closing = close_audio(std::move(output), AudioOutput::Ending::Stop);
    EXPECT_EQ(closing.late_seek_refusal, std::nullopt) << "told again at the closing";
}

// A refusal that arrives after the last seek is told by the closing.
TEST_F(SeekOutcome, ARefusalAfterTheLastSeekIsToldByTheClosing) {
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    EXPECT_EQ(output->seek(2s).kind, Kind::no_answer);
    ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
    std::this_thread::sleep_for(1s);
    const AudioClosing closing = close_audio(std::move(output), AudioOutput::Ending::Stop);
    ASSERT_TRUE(closing.late_seek_refusal.has_value());
    EXPECT_FALSE(closing.late_seek_refusal->empty());
}

} // namespace
} // namespace termdemo
