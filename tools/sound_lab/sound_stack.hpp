// The sound stacks a listener may have, each as a private server to play the demo through
// and record from:
//
//   pulseaudio       PulseAudio, through ALSA's `pulse` plugin
//   pipewire-plugin  PipeWire, through its own ALSA plugin
//   pipewire-pulse   PipeWire, through ALSA's `pulse` plugin into `pipewire-pulse`
//
// A PipeWire graph runs at 44,100 Hz unless another rate is asked for, and at the quantum it
// chooses unless one is forced (a high-latency sink's 2048 or 8192 frames a cycle).
#pragma once

#include "sound_lab/pipewire_server.hpp"
#include "sound_lab/pulse_server.hpp"
#include "sound_lab/recording.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace termdemo::test {

enum class Stack { pulseaudio, pipewire_plugin, pipewire_pulse };

// "pulseaudio", "pipewire-plugin", "pipewire-pulse".
[[nodiscard]] const char* name(Stack stack);
// The server the stack's packages install: "pulseaudio" or "pipewire".
[[nodiscard]] const char* server_name(Stack stack);

class SoundStack {
  public:
    // Starts the stack's server; `plugin_dir` holds PipeWire's ALSA plugin. `quantum` forces
    // a PipeWire graph's cycle (0: the server's choice; PulseAudio has none).
    SoundStack(Stack stack, int rate, const std::string& plugin_dir, int quantum = 0);

    [[nodiscard]] Stack stack() const { return stack_; }
    // Why the server could not start, with its log; empty when it runs.
    [[nodiscard]] const std::string& failure() const;
    // The variables a program needs to play through the server.
    [[nodiscard]] std::vector<std::string> environment() const;
    // Starts recording the sink's monitor.
    [[nodiscard]] std::unique_ptr<SoundRecorder> record() const;
    // The server's processes, for a test that stalls them.
    [[nodiscard]] std::vector<pid_t> pids() const;
    // The server's logs (empty for PulseAudio, whose failures carry its log).
    [[nodiscard]] std::string logs() const;

  private:
    Stack stack_;
    std::optional<PulseServer> pulse_;
    std::optional<PipeWireServer> pipewire_;
};

} // namespace termdemo::test
