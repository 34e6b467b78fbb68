// The device thread's one way to sleep, on a real stream whose buffer is full and whose server
// has stopped taking it: the wait ends at its limit, or at once when the main thread wakes it.
#include "audio/space_wait.hpp"
#include "sound_lab/pulse_server.hpp"
#include "support/scoped_environment.hpp"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

TEST(SpaceWait, EndsAtItsLimitOrWhenWoken) {
    test::PulseServer server;
    ASSERT_EQ(server.failure(), "") << "a real sound server is needed for this test";
    const test::ScopedEnvironment environment(server.environment());
    snd_pcm_t* pcm = nullptr;
    ASSERT_EQ(snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
    ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                 44'100, 1, 200'000),
              0);
    // Full, and nothing taken any more.
    const std::vector<float> silence(4410, 0.0f);
    while (snd_pcm_writei(pcm, silence.data(), silence.size()) > 0) {
    }
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(300ms); // what was taken before the stop is refilled
    while (snd_pcm_writei(pcm, silence.data(), silence.size()) > 0) {
    }

    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    SpaceWait wait(wake, 150ms);
    steady_clock::time_point began = steady_clock::now();
    EXPECT_EQ(wait.wait(pcm), SpaceWait::Outcome::nothing);
    EXPECT_GE(steady_clock::now() - began, 150ms) << "the wait ended before its limit";

    SpaceWait long_wait(wake, 10s);
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    began = steady_clock::now();
    EXPECT_EQ(long_wait.wait(pcm), SpaceWait::Outcome::woken);
    EXPECT_LT(steady_clock::now() - began, 10s) << "a wake-up waited for the limit";
    EXPECT_EQ(long_wait.sleep(10ms), SpaceWait::Outcome::nothing) << "the wake-up was not consumed";

    ::kill(server.pid(), SIGCONT);
    snd_pcm_close(pcm);
    ::close(wake);
}

} // namespace
} // namespace termdemo
