// Plays the track on the default sound device through ALSA, on a device thread of its own.
#pragma once

#include "audio/synth.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace termdemo {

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

// Moves playback to `target` and waits for the device thread's outcome. Returns the
// playback layer's error text when the seek is refused.
[[nodiscard]] std::optional<std::string> seek_audio(AudioOutput& output,
                                                    std::chrono::nanoseconds target);

} // namespace termdemo
