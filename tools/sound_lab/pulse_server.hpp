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
//   const PulseRecording recording = recorder.stop();
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace termdemo::test {

class PulseServer {
  public:
    // Starts the server and waits until it takes connections. Its sink idles at first: until
    // a stream plays or records, it renders up to 2 s ahead.
    PulseServer();
    // Stops the server and removes its directories.
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Why the server could not start, with the end of its log; empty when it runs.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // "HOME=..." and "XDG_RUNTIME_DIR=...", for the program to play through the server.
    [[nodiscard]] std::vector<std::string> environment() const;
    // The address a client connects to: "unix:/.../pulse/native".
    [[nodiscard]] std::string address() const;
    // The server's process, for a test that stops it (-1 when it did not start).
    [[nodiscard]] pid_t pid() const { return pid_; }

  private:
    std::string root_;
    pid_t pid_ = -1;
    std::string failure_;
};

// What the monitor recorded: the samples, and for every read the index after its last
// sample, the instant the read returned and the latency the server gave for it.
struct PulseRecording {
    struct Read {
        std::size_t end;
        std::chrono::steady_clock::time_point at;
        std::chrono::nanoseconds latency;
    };
    std::vector<float> samples;
    std::vector<Read> reads;

    // The instant sample `index` was played into the sink.
    [[nodiscard]] std::chrono::steady_clock::time_point time_of(std::size_t index) const;
};

class PulseRecorder {
  public:
    static constexpr std::size_t READ_SAMPLES = 441; // 10 ms

    explicit PulseRecorder(const PulseServer& server);
    ~PulseRecorder();
    PulseRecorder(const PulseRecorder&) = delete;
    PulseRecorder& operator=(const PulseRecorder&) = delete;

    // Why recording could not start; empty when it runs.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // Samples recorded so far.
    [[nodiscard]] std::size_t size() const;
    // Waits until `samples` have been recorded; false when `limit` passes first.
    [[nodiscard]] bool wait_for(std::size_t samples, std::chrono::seconds limit) const;
    // Ends the recording and hands it over.
    PulseRecording stop();

  private:
    struct Stream;
    void run();

    std::unique_ptr<Stream> stream_;
    std::string failure_;
    std::thread thread_;
};

} // namespace termdemo::test
