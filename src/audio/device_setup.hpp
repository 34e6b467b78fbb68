// The default sound device, opened for playback and set up for the track.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>

namespace termdemo {

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

enum class SampleFormat { float32, int16 };

// The default device, opened for playback and set up for the track, or the error that
// stopped it.
struct DeviceSetup {
    Pcm pcm;
    SampleFormat format = SampleFormat::float32;
    snd_pcm_uframes_t buffer = 0; // frames the device holds at most
    snd_pcm_uframes_t period = 0; // frames per write
    // A sound server's stream (an external plugin): it begins to play only once the server
    // has taken it on, some time after the first write.
    bool served = false;
    int error = 0;
};

// Opens ALSA's default playback device, non-blocking, for one channel at SAMPLE_RATE, in float
// samples or, when it refuses them, 16-bit integers, with about 50 ms of latency. The library's own
// diagnostics are silenced: every failure comes back as the error code.
[[nodiscard]] DeviceSetup open_default_device();

} // namespace termdemo
