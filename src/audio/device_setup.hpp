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

// Which sound server a stream goes to, as far as the latency it reports needs telling apart.
enum class SoundServer {
    none,            // a local device
    pipewire_plugin, // PipeWire's own ALSA plugin
    other,           // another server's plugin (PulseAudio's, which pipewire-pulse serves too)
};

// The default device, opened for playback and set up for the track, or the error that
// stopped it.
struct DeviceSetup {
    Pcm pcm;
    SampleFormat format = SampleFormat::float32;
    snd_pcm_uframes_t buffer = 0; // frames the device holds at most
    snd_pcm_uframes_t period = 0; // the space (avail) that wakes the thread to refill
    // A sound server's stream, through an ALSA external plugin (ioplug: pulse, pipewire): it
    // begins to play only once the server has taken it on, some time after the first write.
    SoundServer server = SoundServer::none;
    int error = 0;
};

// Sets when the device starts (the frames written before it plays) and the space that wakes
// the thread (avail_min). Returns ALSA's error, or 0.
int set_software(snd_pcm_t* pcm, snd_pcm_uframes_t start_threshold, snd_pcm_uframes_t avail_min);

// Opens ALSA's default playback device, non-blocking, for one channel at SAMPLE_RATE, in float
// samples or, when it refuses them, 16-bit integers, with a buffer of about 400 ms refilled
// every 12.5 ms. The library's own diagnostics are silenced: every failure comes back as the
// error code.
[[nodiscard]] DeviceSetup open_default_device();

} // namespace termdemo
