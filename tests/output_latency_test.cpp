#include "audio/output_latency.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace termdemo {
namespace {

// Once another server has taken a stream fed silence twice: what it took first, the stream's
// period of 551 frames, the own share it reported then, and its cycle. Later the device
// reports a delay of 3,000 frames with 1,000 untaken.
struct FirstTakes {
    const char* server;
    std::int64_t first_take;
    std::optional<std::int64_t> reported_share;
    std::int64_t cycle;
    std::int64_t later_latency;
};

class OutputLatencyTest : public testing::TestWithParam<FirstTakes> {};

TEST_P(OutputLatencyTest, TrustsTheDelayOnlyWhenTheServerCountsItsOwnShare) {
    const FirstTakes takes = GetParam();
    const OutputLatency latency =
        OutputLatency::once_taken(takes.first_take, 551, takes.reported_share, takes.cycle);
    EXPECT_EQ(latency.frames(3000, 1000), takes.later_latency) << takes.server;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OutputLatencyTest,
    testing::Values(
        // Takes the stream's requests, and counts 4 ms of its own (PulseAudio).
        FirstTakes{"counts its share", 551, 185, 470, 3000},
        // Exactly a millisecond of its own still counts.
        FirstTakes{"counts a millisecond", 551, 44, 470, 3000},
        // Reports hardly more than it has not taken: its cycle is its own.
        FirstTakes{"leaves its share out", 551, 43, 1016, 1000 + 1016},
        FirstTakes{"cannot say", 551, std::nullopt, 1016, 1000 + 1016},
        // Takes whole cycles larger than the period, whatever it reports (pipewire-pulse):
        // one cycle of its own at a desktop's cycle, two at a long one.
        FirstTakes{"a desktop's cycle", 1024, 132, 1016, 1000 + 1016},
        FirstTakes{"a long cycle", 2048, 9, 2040, 1000 + 2 * 2040},
        FirstTakes{"a very long cycle", 8192, 116, 8200, 1000 + 2 * 8200}));

TEST(OutputLatency, ALocalDeviceIsMeasuredByItsDelay) {
    OutputLatency latency;
    latency.observe(3000, 1000);
    EXPECT_FALSE(latency.counts_untaken());
    EXPECT_EQ(latency.frames(3000, 1000), 3000);
}

// PipeWire's own plugin plays what it reports a cycle later: its largest own share so far is
// added to the delay.
TEST(OutputLatency, PipeWiresPluginIsOneBlockLaterThanItsDelay) {
    OutputLatency latency = OutputLatency::one_block_short();
    EXPECT_EQ(latency.frames(2000, 1500), 2000);
    for (const auto& [delay, untaken] : {std::pair{2100, 1600}, {2400, 1888}, {1900, 1700}}) {
        latency.observe(delay, untaken);
    }
    EXPECT_EQ(latency.frames(3000, 1000), 3000 + 512);
}

} // namespace
} // namespace termdemo
