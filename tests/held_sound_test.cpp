#include "audio/held_sound.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace termdemo {
namespace {

// The stream is fed silence; once the server has taken it, the first time `first_block`
// frames, it reports `delay` for the `untaken` frames still in the stream. Later the device
// reports a delay of 3,000 frames with 1,000 untaken.
struct FirstTake {
    const char* server;
    std::int64_t first_block;
    std::int64_t untaken;
    std::optional<std::int64_t> delay;
    std::int64_t later_held;
};

class HeldSoundTest : public testing::TestWithParam<FirstTake> {};

TEST_P(HeldSoundTest, TrustsTheDelayOnlyWhenTheServerCountsItsOwnShare) {
    const FirstTake take = GetParam();
    const HeldSound held = HeldSound::once_taken(take.first_block, take.untaken, take.delay);
    EXPECT_EQ(held.frames(3000, 1000), take.later_held) << take.server;
}

INSTANTIATE_TEST_SUITE_P(Servers, HeldSoundTest,
                         testing::Values(
                             // Counts 2 ms of its own, after taking a 551-frame block.
                             FirstTake{"counts its share", 551, 1102, 1199, 3000},
                             // Exactly a millisecond of its own still counts.
                             FirstTake{"counts a millisecond", 1024, 1180, 1224, 3000},
                             // Took a 1,024-frame block and reports hardly more than it has not
                             // taken: half the block is its own.
                             FirstTake{"leaves its share out", 1024, 1180, 1184, 1000 + 512},
                             // Reports less than it has not even taken.
                             FirstTake{"reports too little", 1024, 1180, 668, 1000 + 512},
                             FirstTake{"cannot say", 1024, 1180, std::nullopt, 1000 + 512}));

TEST(HeldSound, ALocalDeviceIsMeasuredByItsDelay) {
    const HeldSound held;
    EXPECT_FALSE(held.counts_untaken());
    EXPECT_EQ(held.frames(3000, 1000), 3000);
}

} // namespace
} // namespace termdemo
