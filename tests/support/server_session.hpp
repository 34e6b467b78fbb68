// A run of the demo through a private sound server: the server of a stack (its graph's quantum
// forced when asked), its sink's monitor recorded from a few seconds before the demo, and the
// demo in a pseudo-terminal playing through it. What the recording heard is then read as runs
// of the track and the gaps between them.
#pragma once

#include "sound_lab/machine_stalls.hpp"
#include "sound_lab/sound_stack.hpp"
#include "sound_lab/track_runs.hpp"
#include "support/pty_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace termdemo::test {

// The most the demo's stream holds through a server at its own cycle.
inline constexpr std::chrono::nanoseconds STREAM_LATENCY = stream_latency(44'100, 0);

// A duration in whole milliseconds, for messages.
[[nodiscard]] long long in_ms(std::chrono::nanoseconds value);

// "pulseaudio", "pipewire_plugin", "pipewire_pulse": a test's name for the stack.
[[nodiscard]] std::string stack_test_name(const testing::TestParamInfo<Stack>& info);

class ServerSession {
  public:
    // Why the make target that installs the test packages left this stack's server out (it
    // would have removed one of the machine's own packages); empty when it did not.
    [[nodiscard]] static std::string not_run_reason(Stack stack);

    // Starts it all; returns why it could not (empty when it runs).
    [[nodiscard]] std::string start(Stack stack, int quantum = 0);

    // Ends the recording and reads it: the runs of the track, every sound recorded one of them.
    [[nodiscard]] LocatedTrack stop_recording();

    // The gaps after the first second of sound, before recording index `end`, but those where
    // the recorder missed samples.
    [[nodiscard]] std::vector<Gap> gaps_after_first_second(const LocatedTrack& located,
                                                           std::size_t end = SIZE_MAX) const;
    // Of `gaps`, those the whole machine's stalls do not explain (see explained_by_a_stall),
    // for a stream that holds up to `latency`.
    [[nodiscard]] std::vector<Gap> unexplained(const std::vector<Gap>& gaps,
                                               const std::vector<MachineStall>& stalls,
                                               std::chrono::nanoseconds latency) const;

    // The recording index of the first sample played at or after `instant`.
    [[nodiscard]] std::size_t index_at(std::chrono::steady_clock::time_point instant) const;

    // The gaps, each with its hole and skip, and the runs, for a failure's message.
    [[nodiscard]] std::string describe(const std::vector<Gap>& gaps) const;
    [[nodiscard]] static std::string describe(const LocatedTrack& located);

    std::optional<SoundStack> stack;
    std::unique_ptr<SoundRecorder> recorder;
    std::optional<PtyProcess> demo;
    SoundRecording recording;
};

} // namespace termdemo::test
