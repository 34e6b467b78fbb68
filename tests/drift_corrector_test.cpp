#include "audio/drift_corrector.hpp"

#include <gtest/gtest.h>

#include <functional>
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

struct Move {
    nanoseconds at; // since the first reading
    nanoseconds by;
};

// Reads the device whenever a reading is due, for `length`, the lateness at time t since
// the first reading being `look(t)`; returns the moves asked for. A move is taken as made:
// the sound is then heard on time.
std::vector<Move> follow(const std::function<Look(nanoseconds)>& look, nanoseconds length) {
    DriftCorrector follower(BUFFER);
    std::vector<Move> moves;
    nanoseconds correction{};
    for (nanoseconds t{}; t < length; t += 1ms) {
        const Instant now = T0 + t;
        if (!follower.due(now)) continue;
        const Look seen = look(t);
        const nanoseconds picture = 30s;
        const nanoseconds lateness = seen.lateness - correction;
        if (const std::optional<nanoseconds> by =
                follower.take(now, {seen.start, picture, picture - lateness, seen.held})) {
            moves.push_back({t, *by});
            correction += *by;
        }
    }
    return moves;
}

std::function<Look(nanoseconds)> steady(nanoseconds lateness, nanoseconds held = BUFFER) {
    return [=](nanoseconds) { return Look{lateness, T0, held}; };
}

// The delay some servers report: a sawtooth from 90 ms too high to 55 ms too low, 0.3 s long
// (its middle is 17.5 ms high).
nanoseconds sawtooth(nanoseconds t) {
    const auto phase = (t.count() / 1'000'000) % 300;
    return 90ms - std::chrono::milliseconds(phase * 145 / 300);
}

TEST(DriftCorrector, MovesTheSoundOnlyForARealDrift) {
    struct Case {
        const char* name;
        std::function<Look(nanoseconds)> look;
        std::optional<nanoseconds> moved_by; // the first move; none for no move in 5 s
        nanoseconds by_time{};               // when the first move must have come at the latest
    };
    const Case cases[] = {
        {"in step", steady(5ms), std::nullopt},
        {"at the tolerance, steady", steady(30ms), std::nullopt},
        {"88 ms late, with a sawtooth delay",
         [](nanoseconds t) { return Look{sawtooth(t) + 70ms}; }, std::nullopt},
        {"a sawtooth delay around the picture", [](nanoseconds t) { return Look{sawtooth(t)}; },
         std::nullopt},
        {"a slow sawtooth delay, up to 107 ms high",
         [](nanoseconds t) { return Look{sawtooth(t / 8) + 17ms}; }, std::nullopt},
        {"single late readings", [](nanoseconds t) { return Look{t % 500ms < 20ms ? 400ms : 0ms}; },
         std::nullopt},
        {"late after a 0.2 s stall", [](nanoseconds t) { return Look{t < 2s ? 0ms : 200ms}; },
         200ms, 3s},
        {"late after a stall, under a sawtooth",
         [](nanoseconds t) { return Look{(t < 2s ? 0ms : 200ms) + sawtooth(t) - 17ms}; }, 200ms,
         3s},
        {"late after a slow start", steady(1200ms), 1200ms, 1s},
        {"early, with the device holding much", steady(-150ms, 300ms), -150ms, 1s},
        {"early by more than the device holds", steady(-150ms), std::nullopt},
        {"a seek in the middle of the second",
         [](nanoseconds t) {
             return Look{170ms, t < 500ms ? T0 : MOVED};
         },
         170ms, 1500ms},
        {"a stall just below the steady tolerance",
         [](nanoseconds t) { return Look{t < 2s ? 0ms : 25ms}; }, std::nullopt},
        // A stall the device did not notice (the server or the whole machine stopped): steady
        // readings trust a far smaller difference than a wandering delay's.
        {"late after a 90 ms stall", [](nanoseconds t) { return Look{t < 2s ? 0ms : 90ms}; }, 90ms,
         3500ms},
        // A file takes the track far faster than it plays: no time to follow.
        {"heard further ahead than the device holds", steady(-5s), std::nullopt},

    };
    for (const Case& c : cases) {
        const std::vector<Move> moves = follow(c.look, 5s);
        if (!c.moved_by) {
            EXPECT_TRUE(moves.empty()) << c.name << ": moved by " << moves.front().by.count()
                                       << " ns at " << moves.front().at.count() << " ns";
            continue;
        }
        ASSERT_FALSE(moves.empty()) << c.name;
        EXPECT_NEAR(static_cast<double>(moves.front().by.count()),
                    static_cast<double>(c.moved_by->count()), 10e6)
            << c.name;
        EXPECT_LE(moves.front().at, c.by_time) << c.name;
        // The move was right: nothing more to do.
        EXPECT_EQ(moves.size(), 1U) << c.name;
    }
}

// The sound drifts on though it was moved (a device whose clock runs slow, say): the moves
// come no more often than the quiet time allows.
TEST(DriftCorrector, MovesAtMostOnceInTheQuietTime) {
    const std::vector<Move> moves = follow(
        [](nanoseconds t) { return Look{std::chrono::duration_cast<nanoseconds>(t * 0.2)}; }, 12s);
    ASSERT_GE(moves.size(), 2U);
    for (std::size_t i = 1; i < moves.size(); ++i) {
        EXPECT_GE(moves[i].at - moves[i - 1].at, DriftCorrector::QUIET);
    }
}

// An underrun 2 s into the run: what the readings after it say against those before decides.
TEST(DriftCorrector, AnUnderrunThatLeftTheSoundLaterMovesIt) {
    struct Case {
        const char* name;
        nanoseconds before;
        nanoseconds after;
        std::optional<nanoseconds> moved_by;
    };
    const Case cases[] = {
        {"a stall of 0.2 s", 10ms, 210ms, 210ms},
        {"a stall of 50 ms", 10ms, 60ms, 60ms},
        {"a stall the server made good itself", 10ms, 12ms, std::nullopt},
        {"a delay that came down with the restart", 25ms, 5ms, std::nullopt},
    };
    for (const Case& c : cases) {
        DriftCorrector follower(BUFFER);
        std::vector<Move> moves;
        const Instant underrun = T0 + 2s;
        bool restarted = false;
        for (Instant now = T0; now < T0 + 4s; now += 1ms) {
            if (!restarted && now >= underrun) {
                follower.restart_after_underrun(now + DriftCorrector::SETTLE);
                restarted = true;
            }
            if (!follower.due(now)) continue;
            const nanoseconds lateness = now < underrun ? c.before : c.after;
            if (const auto by = follower.take(now, {T0, 30s, 30s - lateness, BUFFER})) {
                moves.push_back({now - T0, *by});
            }
        }
        if (!c.moved_by) {
            EXPECT_TRUE(moves.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(moves.size(), 1U) << c.name;
        EXPECT_EQ(moves.front().by, *c.moved_by) << c.name;
        EXPECT_LE(moves.front().at, 2s + DriftCorrector::SETTLE + DriftCorrector::STEP_SPAN + 50ms)
            << c.name;
    }
}

// A restart forgets the readings and puts the next one off.
TEST(DriftCorrector, ARestartForgetsTheReadings) {
    DriftCorrector follower(BUFFER);
    const auto look = [](nanoseconds lateness) {
        return SoundReading{T0, 30s, 30s - lateness, BUFFER};
    };
    Instant now = T0;
    for (; now < T0 + 700ms; now += DriftCorrector::INTERVAL) {
        EXPECT_EQ(follower.take(now, look(100ms)), std::nullopt);
    }
    follower.restart(now + 300ms);
    EXPECT_FALSE(follower.due(now + 299ms));
    EXPECT_TRUE(follower.due(now + 300ms));
    EXPECT_EQ(follower.take(now + 300ms, look(100ms)), std::nullopt);
}

} // namespace
} // namespace termdemo
