#include "audio/sound_follower.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr nanoseconds BUFFER = 50ms;
const Instant T0 = Instant(1000s);
const Instant MOVED = Instant(2000s); // the clock's start after a seek or a resume

struct Look {
    nanoseconds lateness;      // picture time minus heard time
    Instant start = T0;        // the clock's start instant at the reading
    nanoseconds held = BUFFER; // what the device holds
};

// Feeds the readings a tenth of a second apart and returns what the last one decided.
std::optional<nanoseconds> last_decision(const std::vector<Look>& looks) {
    SoundFollower follower(BUFFER);
    Instant now = T0;
    std::optional<nanoseconds> decision;
    for (const Look& look : looks) {
        now += SoundFollower::INTERVAL;
        EXPECT_TRUE(follower.due(now));
        const nanoseconds picture = 30s;
        decision = follower.take(now, {look.start, picture, picture - look.lateness, look.held});
    }
    return decision;
}

TEST(SoundFollower, MovesTheSoundOnlyForASteadyOffsetBeyondTheTolerance) {
    struct Case {
        const char* name;
        std::vector<Look> looks;
        std::optional<nanoseconds> moved_by;
    };
    const Case cases[] = {
        {"in step", {{5ms}, {6ms}}, std::nullopt},
        {"at the tolerance", {{20ms}, {20ms}}, std::nullopt},
        {"a single late reading", {{170ms}}, std::nullopt},
        {"late after a stall", {{170ms}, {172ms}}, 172ms},
        {"late after a slow start", {{1200ms}, {1195ms}}, 1195ms},
        {"early after a held clock", {{-45ms}, {-44ms}}, -44ms},
        {"still refilling after an underrun", {{170ms}, {120ms}}, std::nullopt},
        {"agreeing at last", {{170ms}, {120ms}, {121ms}}, 121ms},
        {"the clock moved between the readings", {{170ms}, {170ms, MOVED}}, std::nullopt},
        {"then steady under the moved clock", {{170ms}, {170ms, MOVED}, {171ms, MOVED}}, 171ms},
        // A file takes the track far faster than it plays: no time to follow.
        {"heard further ahead than the device holds", {{-5s}, {-5s}}, std::nullopt},
        {"ahead by at most the buffer", {{-60ms}, {-60ms}}, -60ms},
        {"ahead by what a server holds beyond the buffer",
         {{-90ms, T0, 80ms}, {-90ms, T0, 80ms}},
         -90ms},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(last_decision(c.looks), c.moved_by) << c.name;
    }
}

// After a move the offset must be confirmed afresh, and a restart puts the next reading off.
TEST(SoundFollower, EachMoveNeedsTwoFreshReadings) {
    SoundFollower follower(BUFFER);
    const auto look = [](nanoseconds lateness) {
        return SoundReading{T0, 30s, 30s - lateness, BUFFER};
    };
    Instant now = T0;
    EXPECT_EQ(follower.take(now, look(100ms)), std::nullopt);
    now += SoundFollower::INTERVAL;
    EXPECT_EQ(follower.take(now, look(100ms)), 100ms);
    now += SoundFollower::INTERVAL;
    EXPECT_EQ(follower.take(now, look(100ms)), std::nullopt);

    follower.restart(now + 300ms);
    EXPECT_FALSE(follower.due(now + 299ms));
    EXPECT_TRUE(follower.due(now + 300ms));
    EXPECT_EQ(follower.take(now + 300ms, look(100ms)), std::nullopt);
}

} // namespace
} // namespace termdemo
