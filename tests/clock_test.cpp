/*
 * Checks that step_at maps every step's start time back to that step, for steps 0 through 863.
 */
#include "audio/clock.hpp"

#include <gtest/gtest.h>

namespace termdemo {
namespace {

TEST(SongClock, StepOnEveryStepStart) {
    for (std::int64_t n = 0; n < 864; ++n) EXPECT_EQ(step_at(step_time(n)), n) << n;
}

} // namespace
} // namespace termdemo
