// Plays the track on the default sound device through ALSA, on a device thread of its own,
// keeping the sound heard with the picture's clock.
#pragma once

#include "audio/track_source.hpp"
#include "music/synth.hpp"
#include "platform/demo_clock.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace termdemo {

// The open output: the device, its thread and the track source it plays. Releasing it stops
// playback at once (the thread first, then the device, without draining).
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
// on visual-only. While it plays, the sound heard follows `clock`, which must outlive the
// output: when an underrun left the sound later than before it, or when the sound has been
// more than SoundFollower::TOLERANCE off the picture for about a second, the source moves so
// that it is heard with the picture again.
[[nodiscard]] std::unique_ptr<AudioOutput> open_audio(SharedTrack track, const DemoClock& clock);

// Moves playback to `target`, dropping what the device still holds queued, and waits for the
// device thread's outcome. Returns the device's error text when the seek fails.
[[nodiscard]] std::optional<std::string> seek_audio(AudioOutput& output,
                                                    std::chrono::nanoseconds target);

// Lets the device play the rest of the track and what it still holds, then stops it. Waits at
// most the device's buffer length beyond the end of the track.
void finish_audio(AudioOutput& output);

// The error the running stream met, as the line "an error occurred on output stream: ..."
// (without its line feed), for printing once the terminal is back; the first of the run.
[[nodiscard]] std::optional<std::string> stream_error(AudioOutput& output);

} // namespace termdemo
