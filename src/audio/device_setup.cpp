#include "audio/device_setup.hpp"

#include "audio/track_source.hpp"
#include "music/synth.hpp"

#include <algorithm>
#include <string_view>

namespace termdemo {

namespace {

// The device's buffer: how much sound it holds at most ahead of what is heard. Kept full, it
// rides out a stall of this process of 100 ms and more, and holds two cycles of a sound
// server that runs 8,192 frames a cycle (a Bluetooth or power-saving sink). What it holds is
// measured and allowed for, so the sound heard stays with the picture whatever its size.
constexpr unsigned BUFFER_US = 400'000;

// The period: the thread refills the buffer whenever this much space is free (ALSA's
// avail_min), and a server takes the stream in blocks no larger (PipeWire's own plugin asks
// its graph for cycles of this length, PulseAudio's plugin for requests of this size), so its
// latency stays that of a desktop's.
constexpr unsigned PERIOD_US = 12'500;

// The library reports its own diagnostics on standard error (several lines when there is no
// card). Every failure also comes back as a return code, which our messages describe.
void drop_library_message(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                          const char* /*fmt*/, ...) {}

// One channel at SAMPLE_RATE in `format`, with the buffer and period nearest the ones above.
int set_hardware(snd_pcm_t* pcm, snd_pcm_format_t format) {
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    unsigned buffer_us = BUFFER_US;
    unsigned period_us = PERIOD_US;
    int error = snd_pcm_hw_params_any(pcm, params);
    // The plug layer converts rate and channels for the device.
    if (error >= 0) error = snd_pcm_hw_params_set_rate_resample(pcm, params, 1);
    if (error >= 0) {
        error = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    }
    if (error >= 0) error = snd_pcm_hw_params_set_format(pcm, params, format);
    if (error >= 0) error = snd_pcm_hw_params_set_channels(pcm, params, TrackSource::CHANNELS);
    if (error >= 0) error = snd_pcm_hw_params_set_rate(pcm, params, SAMPLE_RATE, 0);
    if (error >= 0)
        error = snd_pcm_hw_params_set_buffer_time_near(pcm, params, &buffer_us, nullptr);
    if (error >= 0)
        error = snd_pcm_hw_params_set_period_time_near(pcm, params, &period_us, nullptr);
    if (error >= 0) error = snd_pcm_hw_params(pcm, params);
    return error;
}

// An external plugin (ioplug) names itself on the first line of its description.
SoundServer sound_server(snd_pcm_t* pcm) {
    if (snd_pcm_type(pcm) != SND_PCM_TYPE_IOPLUG) return SoundServer::none;
    snd_output_t* output = nullptr;
    if (snd_output_buffer_open(&output) < 0) return SoundServer::other;
    SoundServer server = SoundServer::other;
    char* text = nullptr;
    if (snd_pcm_dump(pcm, output) >= 0 && snd_output_buffer_string(output, &text) > 0) {
        const std::string_view description(text);
        const std::string_view first_line = description.substr(0, description.find('\n'));
        if (first_line.find("PipeWire") != std::string_view::npos) {
            server = SoundServer::pipewire_plugin;
        }
    }
    snd_output_close(output);
    return server;
}

} // namespace

int set_software(snd_pcm_t* pcm, snd_pcm_uframes_t start_threshold, snd_pcm_uframes_t avail_min) {
    snd_pcm_sw_params_t* params = nullptr;
    snd_pcm_sw_params_alloca(&params);
    int error = snd_pcm_sw_params_current(pcm, params);
    if (error >= 0) error = snd_pcm_sw_params_set_start_threshold(pcm, params, start_threshold);
    if (error >= 0) error = snd_pcm_sw_params_set_avail_min(pcm, params, avail_min);
    if (error >= 0) error = snd_pcm_sw_params(pcm, params);
    return error;
}

DeviceSetup open_default_device() {
    snd_lib_error_set_handler(drop_library_message);
    DeviceSetup setup;
    snd_pcm_t* raw = nullptr;
    // Writes never wait for space: the device thread waits itself, so that it can take
    // requests meanwhile.
    setup.error = snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (setup.error < 0) return setup;
    Pcm pcm(raw);

    setup.error = set_hardware(pcm.get(), SND_PCM_FORMAT_FLOAT_LE);
    if (setup.error < 0) {
        // Only a device that refuses float gets 16-bit integers, converted by us.
        if (set_hardware(pcm.get(), SND_PCM_FORMAT_S16_LE) < 0) return setup;
        setup.format = SampleFormat::int16;
    }
    setup.error = snd_pcm_get_params(pcm.get(), &setup.buffer, &setup.period);
    if (setup.error < 0) return setup;
    if (setup.period == 0) setup.period = std::max<snd_pcm_uframes_t>(setup.buffer, 1);
    setup.error = set_software(pcm.get(), setup.buffer, setup.period);
    if (setup.error < 0) return setup;
    setup.server = sound_server(pcm.get());
    setup.error = 0;
    setup.pcm = std::move(pcm);
    return setup;
}

} // namespace termdemo
