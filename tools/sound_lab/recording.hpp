// What a recorder took from a private sound server's sink monitor, and the recorder's common
// face, so that a test or a tool can record any server the same way.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace termdemo::test {

// The samples, and for every read the index after its last sample, the instant the read
// returned and the latency the server gave for it.
struct SoundRecording {
    struct Read {
        std::size_t end;
        std::chrono::steady_clock::time_point at;
        std::chrono::nanoseconds latency;
    };
    std::vector<float> samples;
    std::vector<Read> reads;
    int rate = 44'100;
    // Indices where the recorder itself missed samples that the sink played (its thread was
    // late): a break there is the recorder's, not the sound's.
    std::vector<std::size_t> lost;

    // The instant sample `index` was played into the sink.
    [[nodiscard]] std::chrono::steady_clock::time_point time_of(std::size_t index) const;

    // The time the sink lost between `from` and `to`: how much longer the reads there took
    // than the samples they brought (the sink played nothing for that long). Zero without two
    // reads in it.
    [[nodiscard]] std::chrono::nanoseconds
    lost_time(std::chrono::steady_clock::time_point from,
              std::chrono::steady_clock::time_point to) const;
};

class SoundRecorder {
  public:
    SoundRecorder() = default;
    virtual ~SoundRecorder() = default;
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    // Why recording could not start or stopped early; empty while it runs.
    [[nodiscard]] virtual std::string failure() const = 0;
    // Samples recorded so far.
    [[nodiscard]] virtual std::size_t size() const = 0;
    // Ends the recording and hands it over.
    virtual SoundRecording stop() = 0;

    // Waits until `samples` have been recorded; false when `limit` passes first.
    [[nodiscard]] bool wait_for(std::size_t samples, std::chrono::seconds limit) const;
};

} // namespace termdemo::test
