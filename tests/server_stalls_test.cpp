// A busy machine, made on purpose with the cgroup freezer: the demo's own process stalled, and
// the whole machine stalled (the server, the demo and the recorder frozen together). The demo
// plays through each stack's private server, recorded from its sink's monitor.
#include "music/synth.hpp"
#include "sound_lab/frozen_group.hpp"
#include "sound_lab/machine_stalls.hpp"
#include "support/server_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using test::ExitStatus;
using test::FrozenGroup;
using test::Gap;
using test::in_ms;
using test::LocatedTrack;
using test::ServerSession;
using test::Stack;
using test::STREAM_LATENCY;

// How far the sound may stay from where it was after a stall: the drift corrector leaves a
// steady 30 ms alone, and the offsets are read to a few milliseconds.
constexpr nanoseconds REJOINED = 35ms;

class ServerStalls : public testing::TestWithParam<Stack> {
  protected:
    void SetUp() override {
        if (const std::string reason = ServerSession::not_run_reason(GetParam()); !reason.empty()) {
            GTEST_SKIP() << "not run: " << reason;
        }
        // A kernel without the cgroup v1 freezer (or a user who may not use it) cannot make
        // these stalls; nothing else can stand in for them.
        if (!group.failure().empty()) GTEST_SKIP() << group.failure();
        ASSERT_EQ(session.start(GetParam()), "");
        ASSERT_TRUE(session.demo->keeps_running_for(3s));
    }

    void play_on_and_quit(std::chrono::milliseconds duration) {
        ASSERT_TRUE(session.demo->keeps_running_for(duration));
        session.demo->send("q");
        EXPECT_EQ(session.demo->wait(), ExitStatus::exited(0));
    }

    FrozenGroup group;
    ServerSession session;
};

// A stall of the demo's own process of 100 ms never empties the stream: nothing is heard
// missing, but where the whole machine stalled as well. PipeWire's own plugin is the exception
// the architecture makes: it hands the stream to its graph from a thread in the demo's process,
// so a stall of the process is a stall of the stream. The sink plays silence for it, and the
// sound then rejoins the picture with one skip no longer than that silence and 20 ms.
TEST_P(ServerStalls, AStallOfTheDemoAloneLeavesNoGap) {
    const test::MachineStallWatch machine;
    const steady_clock::time_point began = steady_clock::now();
    ASSERT_TRUE(group.add(session.demo->pid()));
    const nanoseconds frozen = group.freeze_for(100ms);
    play_on_and_quit(2500ms);

    const std::vector<test::MachineStall> stalls = machine.stalls();
    const LocatedTrack located = session.stop_recording();
    ASSERT_FALSE(located.runs.empty()) << session.stack->logs();
    std::vector<Gap> left =
        session.unexplained(session.gaps_after_first_second(located), stalls, STREAM_LATENCY);
    const std::string context = "the demo frozen for " + std::to_string(in_ms(frozen)) + " ms:\n" +
                                session.describe(left) + "the machine's stalls:\n" +
                                test::describe(stalls, began) + ServerSession::describe(located);
    if (GetParam() == Stack::pipewire_plugin && !left.empty()) {
        const auto time_of = [](std::int64_t samples) {
            return nanoseconds(samples * 1'000'000'000 / static_cast<std::int64_t>(SAMPLE_RATE));
        };
        const nanoseconds silent = time_of(static_cast<std::int64_t>(left.front().silent));
        EXPECT_LE(silent, frozen + 30ms) << context;
        EXPECT_LE(left.size(), 2U) << context;
        if (left.size() == 2) {
            EXPECT_LE(time_of(left.back().skipped), silent + test::SKIP_ALLOWANCE) << context;
        }
        return;
    }
    EXPECT_TRUE(left.empty()) << context;
}

// A stall of the whole machine: the sink loses the time, and the sound, late by as much, rejoins
// the picture with one skip no longer than the time lost and 20 ms.
TEST_P(ServerStalls, AfterTheMachineStallsTheSoundRejoinsThePictureWithOneSkip) {
    const test::MachineStallWatch machine;
    const steady_clock::time_point began = steady_clock::now();
    for (const pid_t pid : session.stack->pids())
        ASSERT_TRUE(group.add(pid));
    ASSERT_TRUE(group.add(session.demo->pid()));
    ASSERT_TRUE(group.add_this_process());
    const steady_clock::time_point stalled = steady_clock::now();
    const nanoseconds frozen = group.freeze_for(60ms);
    const steady_clock::time_point thawed = steady_clock::now();
    play_on_and_quit(4s);

    const std::vector<test::MachineStall> stalls = machine.stalls();
    const LocatedTrack located = session.stop_recording();
    ASSERT_FALSE(located.runs.empty()) << session.stack->logs();
    const std::vector<Gap> gaps = session.gaps_after_first_second(located);
    const std::vector<Gap> left = session.unexplained(gaps, stalls, STREAM_LATENCY);
    const nanoseconds hole =
        session.recording.lost_time(stalled - STREAM_LATENCY, thawed + STREAM_LATENCY);
    const std::string context = "frozen for " + std::to_string(in_ms(frozen)) +
                                " ms, the sink lost " + std::to_string(in_ms(hole)) +
                                " ms\ngaps:\n" + session.describe(gaps) +
                                "the machine's stalls:\n" + test::describe(stalls, began);
    EXPECT_TRUE(left.empty()) << "gaps no stall explains (or skips longer than the hole and "
                                 "20 ms)\n"
                              << context;
    EXPECT_LE(gaps.size(), 1U + (gaps.size() - left.size() > 1 ? stalls.size() : 0))
        << "more than one skip after one stall\n"
        << context;

    const std::vector<nanoseconds> before =
        test::heard_offsets(session.recording, located, stalled - 2s, stalled);
    const std::vector<nanoseconds> after =
        test::heard_offsets(session.recording, located, thawed + 2500ms, thawed + 3500ms);
    ASSERT_GT(before.size(), 20U) << context;
    ASSERT_GT(after.size(), 20U) << context;
    const nanoseconds change = test::median(after) - test::median(before);
    EXPECT_LE(std::chrono::abs(change), REJOINED)
        << "the sound is " << in_ms(change) << " ms later after the stall than before it\n"
        << context;
}

INSTANTIATE_TEST_SUITE_P(Stacks, ServerStalls,
                         testing::Values(Stack::pulseaudio, Stack::pipewire_plugin,
                                         Stack::pipewire_pulse),
                         test::stack_test_name);

} // namespace
} // namespace termdemo
