// A private sound server for a test or a tool: a PulseAudio daemon with one float32, mono,
// 44,100 Hz null sink, in a temporary runtime directory, and a temporary HOME whose ALSA
// configuration routes the default device to it. A recorder takes the sink's monitor with
// the time of every read, so that a test can tell what was heard when.
//
//   PulseServer server;
//   ASSERT_EQ(server.failure(), "");
//   PulseRecorder recorder(server);
//   ASSERT_EQ(recorder.failure(), "");
//   ... run the program with server.environment() ...
//   const SoundRecording recording = recorder.stop();
#pragma once

#include "sound_lab/recording.hpp"
#include "sound_lab/server_process.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace termdemo::test {

class PulseServer {
  public:
    // Starts the server and waits until it takes connections. Its sink idles at first: until
    // a stream plays or records, it renders up to 2 s ahead.
    PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Why the server could not start, with the end of its log; empty when it runs.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // "HOME=...", "XDG_RUNTIME_DIR=..." and "PULSE_SERVER=...", for the program to play
    // through the server.
    [[nodiscard]] std::vector<std::string> environment() const;
    // The address a client connects to: "unix:/.../pulse/native".
    [[nodiscard]] std::string address() const;
    // The server's process, for a test that stops it (-1 when it did not start).
    [[nodiscard]] pid_t pid() const { return daemon_ ? daemon_->pid() : -1; }

  private:
    TempRoot root_{"termdemo-pulse"};
    std::optional<ServerProcess> daemon_; // stopped before the root goes
    std::string failure_;
};

// Records the monitor of the server's sink, with the latency the server gives for every read.
class PulseRecorder final : public SoundRecorder {
  public:
    static constexpr std::size_t READ_SAMPLES = 441; // 10 ms

    explicit PulseRecorder(const PulseServer& server);
    ~PulseRecorder() override;

    [[nodiscard]] std::string failure() const override { return failure_; }
    [[nodiscard]] std::size_t size() const override;
    SoundRecording stop() override;

  private:
    struct Stream;
    void run();

    std::unique_ptr<Stream> stream_;
    std::string failure_;
    std::thread thread_;
};

} // namespace termdemo::test
