// A high-latency sink (Bluetooth headphones, HDMI, a power-saving card): a private PipeWire
// whose graph runs 8,192 frames (186 ms) a cycle, through each of its ALSA paths. The sound at
// the start of the run is heard with the picture, measured as termdemo-av-offset measures it:
// the second scene's flash on the terminal against its beat in the sink's recording.
#include "av_offset/offset_run.hpp"
#include "support/server_session.hpp"
#include "support/the_track.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace termdemo {
namespace {

using test::ServerSession;
using test::Stack;

// The most the sound may be off the picture, either way.
constexpr double IN_STEP = 0.020; // seconds

class HighLatency : public testing::TestWithParam<StackSetup> {};

TEST_P(HighLatency, TheStartIsHeardWithThePicture) {
    const StackSetup setup = GetParam();
    if (const std::string reason = ServerSession::not_run_reason(setup.stack); !reason.empty()) {
        GTEST_SKIP() << "not run: " << reason;
    }
    const std::optional<Outcome> outcome =
        measure(TERMDEMO_BINARY, setup, Situation::start, test::the_track());
    ASSERT_TRUE(outcome) << "no measurement: see the lines above";
    EXPECT_LE(std::fabs(outcome->offset), IN_STEP)
        << "the sound is " << outcome->offset * 1000.0 << " ms off the picture";
    // At such a cycle PipeWire's own plugin reports only part of its block at first: the drift
    // corrector finds the rest about a second into the sound and skips it once (later starts
    // of the run keep the block). Nothing else may be heard missing.
    const std::size_t allowed = setup.stack == Stack::pipewire_plugin ? 1 : 0;
    EXPECT_LE(outcome->gaps - outcome->gaps_at_stalls, allowed)
        << outcome->gaps - outcome->gaps_at_stalls << " gap(s) no stall of the machine explains";
}

INSTANTIATE_TEST_SUITE_P(Quantum8192, HighLatency,
                         testing::Values(StackSetup{Stack::pipewire_plugin, 44'100, 8192, "plugin"},
                                         StackSetup{Stack::pipewire_pulse, 44'100, 8192, "pulse"}),
                         [](const testing::TestParamInfo<StackSetup>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
} // namespace termdemo
