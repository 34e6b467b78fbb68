#include "audio/device_setup.hpp"

#include "audio/track_source.hpp"
#include "music/synth.hpp"

#include <algorithm>

namespace termdemo {

namespace {

// The device holds at most this much sound ahead of what is heard, so the beat heard stays
// within it of the beat on screen.
constexpr unsigned LATENCY_US = 50'000;

// The library reports its own diagnostics on standard error (several lines when there is no
// card). Every failure also comes back as a return code, which our messages describe.
void drop_library_message(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                          const char* /*fmt*/, ...) {}

int configure(snd_pcm_t* pcm, snd_pcm_format_t format) {
    constexpr int SOFT_RESAMPLE = 1; // the plug layer converts rate and channels for the device
    return snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, TrackSource::CHANNELS,
                              SAMPLE_RATE, SOFT_RESAMPLE, LATENCY_US);
}

} // namespace

DeviceSetup open_default_device() {
    snd_lib_error_set_handler(drop_library_message);
    DeviceSetup setup;
    snd_pcm_t* raw = nullptr;
    // Writes never wait for room: the device thread waits itself, so that it can take
    // requests meanwhile.
    setup.error = snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (setup.error < 0) return setup;
    Pcm pcm(raw);

    setup.error = configure(pcm.get(), SND_PCM_FORMAT_FLOAT_LE);
    if (setup.error < 0) {
        // Only a device that refuses float gets 16-bit integers, converted by us.
        if (configure(pcm.get(), SND_PCM_FORMAT_S16_LE) < 0) return setup;
        setup.format = SampleFormat::int16;
    }
    setup.error = snd_pcm_get_params(pcm.get(), &setup.buffer, &setup.period);
    if (setup.error < 0) return setup;
    if (setup.period == 0) setup.period = std::max<snd_pcm_uframes_t>(setup.buffer, 1);
    setup.served = snd_pcm_type(pcm.get()) == SND_PCM_TYPE_IOPLUG;
    setup.error = 0;
    setup.pcm = std::move(pcm);
    return setup;
}

} // namespace termdemo
