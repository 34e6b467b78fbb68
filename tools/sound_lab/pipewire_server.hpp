// A private PipeWire for a test or a tool: the graph (`pipewire`) with one float32 mono null
// sink, its session manager (`wireplumber`, on a session bus of its own, with no device
// monitors, so it never touches the machine's cards), and for the pulse path its PulseAudio
// front (`pipewire-pulse`), all in a temporary folder, with a temporary HOME whose ALSA
// configuration routes the default device into it one of two ways:
//
//   plugin  PipeWire's own ALSA plugin, loaded from the pipewire-alsa package unpacked into
//           the build tree (installing that package would remove PulseAudio)
//   pulse   ALSA's `pulse` plugin into `pipewire-pulse`
//
// The graph runs at 44,100 Hz, so that the track's samples reach the sink unchanged, unless
// another rate is asked for (PipeWire's own default is 48,000 Hz). Its quantum (the frames of
// one graph cycle) is the server's choice unless one is forced: a high-latency sink (Bluetooth,
// HDMI, a power-saving card) runs at 2048 or 8192 frames a cycle.
#pragma once

#include "sound_lab/recording.hpp"
#include "sound_lab/server_process.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace termdemo::test {

class PipeWireServer {
  public:
    enum class AlsaPath { plugin, pulse };

    // Starts the daemons and waits until the sink is there (and, for the pulse path, the
    // PulseAudio front takes connections). `plugin_dir` holds PipeWire's ALSA plugin.
    // `quantum`: the frames of every graph cycle, forced; 0 leaves it to the server.
    PipeWireServer(AlsaPath path, int rate, std::string plugin_dir, int quantum = 0);
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // Why the server could not start, with its daemons' logs; empty when it runs.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // The variables a program needs to play through the server.
    [[nodiscard]] std::vector<std::string> environment() const;
    // The graph's socket, for a native client.
    [[nodiscard]] std::string socket() const;
    [[nodiscard]] int rate() const { return rate_; }
    // The daemons' processes, for a test that stalls them.
    [[nodiscard]] std::vector<pid_t> pids() const;
    // Every daemon's log, for a failure found later.
    [[nodiscard]] std::string logs() const;

  private:
    void write_configuration(AlsaPath path, const std::string& plugin_dir, int quantum) const;
    bool wait_for_file(const std::string& path, const char* what);

    int rate_;
    TempRoot root_{"termdemo-pipewire"};
    // Stopped in reverse order, before the root goes.
    std::vector<std::unique_ptr<ServerProcess>> daemons_;
    std::string failure_;
};

// Records the sink's monitor natively, through a capture stream on the graph: every read is
// one graph cycle, timed by the graph's own clock.
class PipeWireRecorder final : public SoundRecorder {
  public:
    explicit PipeWireRecorder(const PipeWireServer& server);
    ~PipeWireRecorder() override;

    [[nodiscard]] std::string failure() const override;
    [[nodiscard]] std::size_t size() const override;
    SoundRecording stop() override;

    struct Stream;

  private:
    std::unique_ptr<Stream> stream_;
};

} // namespace termdemo::test
