// Plays the track on the default sound device through ALSA, on a device thread of its own.
#pragma once

#include "audio/synth.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace termdemo {

// The source the device thread plays: a read position over the shared track, one channel
// at SAMPLE_RATE whatever the device uses. Only the device thread touches it.
class TrackSource {
  public:
    static constexpr std::uint32_t CHANNELS = 1;

    explicit TrackSource(SharedTrack track);

    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] std::uint64_t length() const { return track_->size(); }
    [[nodiscard]] bool ended() const { return position_ >= length(); }

    // Copies the next samples into `out`, as many as fit and remain, and returns how many.
    std::size_t read(std::span<float> out);

    // Moves to the sample at `target`: round(target in seconds x SAMPLE_RATE), halves away
    // from zero, at most the length (the source has then ended).
    void seek(std::chrono::nanoseconds target);

  private:
    SharedTrack track_;
    std::uint64_t position_ = 0;
};

// The open output: the device, its thread and the track source it plays. Releasing it stops
// playback (the thread first, then the device, without draining).
class AudioOutput {
  public:
    struct Device;
    explicit AudioOutput(std::unique_ptr<Device> device);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    [[nodiscard]] Device& device() { return *device_; }

  private:
    std::unique_ptr<Device> device_;
};

// Opens the default output device and starts playing the track. Returns nullptr (after a
// "warning: ..." line on standard error) when there is no usable device: the run then goes
// on visual-only.
[[nodiscard]] std::unique_ptr<AudioOutput> open_audio(SharedTrack track);

// Moves playback to `target`, dropping what the device still holds queued, and waits for the
// device thread's outcome. Returns the device's error text when the seek fails.
[[nodiscard]] std::optional<std::string> seek_audio(AudioOutput& output,
                                                    std::chrono::nanoseconds target);

} // namespace termdemo
