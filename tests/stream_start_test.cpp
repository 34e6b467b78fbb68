#include "audio/stream_start.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace termdemo {
namespace {

using namespace std::chrono_literals;

// One step of a server's stream start: the decision so far, what the stream was fed and what
// the server has left of it at a moment, and what follows.
struct Step {
    const char* what;
    StartingServer server;
    StreamStart earlier;
    std::int64_t written;
    std::optional<std::int64_t> untaken;
    std::chrono::nanoseconds now;
    bool past_limit;
    StreamStart expected;
};

// A stream of 551-frame periods; only the second server may begin at a whole cycle.
constexpr StartingServer TWO_TAKES{551, false};
constexpr StartingServer WHOLE_CYCLE{551, true};

class StreamStartTest : public testing::TestWithParam<Step> {};

TEST_P(StreamStartTest, BeginsTheTrackOnceTheServerHasTakenSilenceTwice) {
    const Step step = GetParam();
    EXPECT_EQ(decide_stream_start(step.server, step.earlier, step.written, step.untaken, step.now,
                                  step.past_limit),
              step.expected)
        << step.what;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StreamStartTest,
    testing::Values(
        Step{"not running yet", TWO_TAKES, {}, 2048, std::nullopt, 5ms, false, {}},
        Step{"running, nothing taken", TWO_TAKES, {}, 2048, 2048, 9ms, false, {}},
        Step{"the first take is noted",
             TWO_TAKES,
             {},
             2048,
             1024,
             30ms,
             false,
             {1024, 30ms, 0ms, false}},
        Step{"the same take again",
             TWO_TAKES,
             {1024, 30ms, 0ms, false},
             3072,
             2048,
             38ms,
             false,
             {1024, 30ms, 0ms, false}},
        // The second take, a cycle of 23 ms after the first: the track begins.
        Step{"a second take",
             TWO_TAKES,
             {1024, 30ms, 0ms, false},
             3072,
             1024,
             53ms,
             false,
             {1024, 30ms, 23ms, true}},
        // A stream that says it holds more than it was fed has taken nothing.
        Step{"more untaken than written", TWO_TAKES, {}, 2048, 4096, 9ms, false, {}},
        Step{"the limit without a take",
             TWO_TAKES,
             {},
             2048,
             std::nullopt,
             500ms,
             true,
             {0, 0ms, 0ms, true}},
        Step{"the limit after one take",
             TWO_TAKES,
             {512, 40ms, 0ms, false},
             2048,
             1536,
             500ms,
             true,
             {512, 40ms, 0ms, true}},
        // A server that takes whole cycles of its own begins at the first one larger than
        // the period, and only then.
        Step{"a whole cycle at once",
             WHOLE_CYCLE,
             {},
             1764,
             740,
             20ms,
             false,
             {1024, 20ms, 0ms, true}},
        Step{
            "a request's size", WHOLE_CYCLE, {}, 1764, 1213, 20ms, false, {551, 20ms, 0ms, false}}),
    [](const testing::TestParamInfo<Step>& info) { return "Step" + std::to_string(info.index); });

} // namespace
} // namespace termdemo
