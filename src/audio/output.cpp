#include "audio/output.hpp"

#include "engine/numeric.hpp"
#include "engine/posix_io.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace termdemo {

TrackSource::TrackSource(SharedTrack track) : track_(std::move(track)) {}

std::size_t TrackSource::read(std::span<float> out) {
    const std::uint64_t remaining = length() - position_;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining));
    const auto first = track_->begin() + static_cast<std::ptrdiff_t>(position_);
    std::copy(first, first + static_cast<std::ptrdiff_t>(count), out.begin());
    position_ += count;
    return count;
}

void TrackSource::seek(std::chrono::nanoseconds target) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(target);
    const double seconds =
        static_cast<double>(whole.count()) + static_cast<double>((target - whole).count()) / 1e9;
    const double index = std::round(seconds * static_cast<double>(SAMPLE_RATE));
    position_ = std::min(saturating_cast<std::uint64_t>(index), length());
}

namespace {

// The device holds at most this much sound ahead of what is heard, so the beat heard stays
// within it of the beat on screen.
constexpr unsigned LATENCY_US = 50'000;

// How long the device thread waits for room in the device before it looks for a seek or the
// release again; only a stalled device makes it wait that long.
constexpr int WAIT_LIMIT_MS = 100;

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
    snd_pcm_uframes_t period = 0; // frames per write
    int error = 0;
};

void warn(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// The library reports its own diagnostics on standard error (several lines when there is no
// card). Every failure also comes back as a return code, which our messages describe.
void drop_library_message(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                          const char* /*fmt*/, ...) {}

int configure(snd_pcm_t* pcm, snd_pcm_format_t format) {
    constexpr int SOFT_RESAMPLE = 1; // the plug layer converts rate and channels for the device
    return snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, TrackSource::CHANNELS,
                              SAMPLE_RATE, SOFT_RESAMPLE, LATENCY_US);
}

DeviceSetup open_default_device() {
    DeviceSetup setup;
    snd_pcm_t* raw = nullptr;
    setup.error = snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (setup.error < 0) return setup;
    Pcm pcm(raw);

    setup.error = configure(pcm.get(), SND_PCM_FORMAT_FLOAT_LE);
    if (setup.error < 0) {
        // Only a device that refuses float gets 16-bit integers, converted by us.
        if (configure(pcm.get(), SND_PCM_FORMAT_S16_LE) < 0) return setup;
        setup.format = SampleFormat::int16;
    }
    snd_pcm_uframes_t buffer = 0;
    setup.error = snd_pcm_get_params(pcm.get(), &buffer, &setup.period);
    if (setup.error < 0) return setup;
    if (setup.period == 0) setup.period = std::max<snd_pcm_uframes_t>(buffer, 1);
    setup.error = 0;
    setup.pcm = std::move(pcm);
    return setup;
}

std::int16_t to_int16(float sample) {
    return static_cast<std::int16_t>(std::round(clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

// The terminal's signals (keys, resizes, job control, hang-up) are held while the device is
// opened and its thread starts, so threads made then keep them blocked and they always reach
// the main thread. SIGPIPE too: a broken connection to a sound server then comes back to the
// device thread as an error instead of ending the process.
constexpr std::array<int, 10> DEVICE_THREAD_HELD_SIGNALS = {
    SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCONT, SIGHUP, SIGTERM, SIGPIPE};

} // namespace

// Owns the device and the thread that feeds it; the thread is the only one that calls the
// library or touches the source once it runs. A seek is the one request that crosses over.
struct AudioOutput::Device {
    Device(DeviceSetup setup, SharedTrack track)
        : pcm_(std::move(setup.pcm)), format_(setup.format), source_(std::move(track)),
          samples_(setup.period) {
        if (format_ == SampleFormat::int16) converted_.resize(samples_.size());
    }

    ~Device() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        requested_.notify_one();
        if (thread_.joinable()) thread_.join();
        snd_pcm_drop(pcm_.get()); // what is still queued is not played out
    }

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Starts the device thread; throws std::system_error when it cannot be created.
    void start() {
        thread_ = std::thread([this] { run(); });
    }

    std::optional<std::string> seek(std::chrono::nanoseconds target) {
        std::unique_lock lock(mutex_);
        seek_target_ = target;
        requested_.notify_one();
        answered_.wait(lock, [this] { return seek_outcome_.has_value(); });
        std::optional<std::string> error = std::move(seek_outcome_->error);
        seek_outcome_.reset();
        return error;
    }

  private:
    struct SeekOutcome {
        std::optional<std::string> error;
    };

    // What the main thread asks of the device thread.
    struct Request {
        bool stop = false;
        std::optional<std::chrono::nanoseconds> seek;
    };

    // The device thread: writes the track period by period; when it has run out (or the
    // stream failed) it waits for a seek or the release.
    void run() {
        for (;;) {
            const bool idle = failed_ || (queued_ == 0 && source_.ended());
            if (idle) play_out();
            const Request request = next_request(idle);
            if (request.stop) return;
            if (request.seek) {
                SeekOutcome outcome{apply_seek(*request.seek)};
                const std::lock_guard lock(mutex_);
                seek_outcome_ = std::move(outcome);
                answered_.notify_one();
                continue;
            }
            if (!idle) write_some();
        }
    }

    // Takes the pending request; when idle, waits for one.
    Request next_request(bool idle) {
        std::unique_lock lock(mutex_);
        if (idle) requested_.wait(lock, [this] { return stopping_ || seek_target_.has_value(); });
        Request request;
        request.stop = stopping_;
        request.seek = std::exchange(seek_target_, std::nullopt);
        return request;
    }

    // Writes (part of) one period once the device has room for it.
    void write_some() {
        if (queued_ == 0) {
            queued_ = source_.read(samples_);
            offset_ = 0;
        }
        const int ready = snd_pcm_wait(pcm_.get(), WAIT_LIMIT_MS);
        if (ready == 0) return; // no room yet: look for requests first
        const snd_pcm_sframes_t written = ready < 0 ? ready : write_frames();
        if (written == -EAGAIN) return;
        if (written < 0) {
            recover(static_cast<int>(written));
            return;
        }
        offset_ += static_cast<std::size_t>(written);
        queued_ -= static_cast<std::size_t>(written);
        written_since_prepare_ = true;
    }

    snd_pcm_sframes_t write_frames() {
        const auto frames = static_cast<snd_pcm_uframes_t>(queued_);
        if (format_ == SampleFormat::float32) {
            return snd_pcm_writei(pcm_.get(), samples_.data() + offset_, frames);
        }
        std::transform(samples_.begin() + static_cast<std::ptrdiff_t>(offset_),
                       samples_.begin() + static_cast<std::ptrdiff_t>(offset_ + queued_),
                       converted_.begin(), to_int16);
        return snd_pcm_writei(pcm_.get(), converted_.data(), frames);
    }

    // Underruns and suspends are recovered silently; any other error is reported once, and the
    // thread stops writing until a seek prepares the stream again.
    void recover(int error) {
        written_since_prepare_ = false;
        if (snd_pcm_recover(pcm_.get(), error, 1) >= 0) return;
        if (!reported_) {
            warn(std::string("an error occurred on output stream: ") + snd_strerror(error));
            reported_ = true;
        }
        failed_ = true;
    }

    // A stream that was never filled to its start threshold (a short remainder after a seek)
    // is started by hand so that what it holds is heard.
    void play_out() {
        if (written_since_prepare_ && snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED) {
            snd_pcm_start(pcm_.get());
        }
        written_since_prepare_ = false;
    }

    // Drops what the device still holds, so the sound jumps with the picture, and moves the
    // source. A refused seek leaves the position where it was.
    std::optional<std::string> apply_seek(std::chrono::nanoseconds target) {
        int error = snd_pcm_drop(pcm_.get());
        if (error >= 0) error = snd_pcm_prepare(pcm_.get());
        if (error < 0) return std::string(snd_strerror(error));
        source_.seek(target);
        queued_ = 0;
        written_since_prepare_ = false;
        failed_ = false;
        return std::nullopt;
    }

    Pcm pcm_;
    SampleFormat format_;

    // The device thread's own state.
    TrackSource source_;
    std::vector<float> samples_;          // one period read from the source
    std::vector<std::int16_t> converted_; // the same as integers, for an integer device
    std::size_t offset_ = 0;              // where in samples_ the next write starts
    std::size_t queued_ = 0;              // samples in samples_ not yet taken by the device
    bool written_since_prepare_ = false;
    bool failed_ = false;   // a stream error: write nothing until a seek prepares it again
    bool reported_ = false; // the stream error was reported (once per run)

    // Shared with the main thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable requested_; // a seek or the stop is waiting
    std::condition_variable answered_;  // the seek's outcome is ready
    bool stopping_ = false;
    std::optional<std::chrono::nanoseconds> seek_target_;
    std::optional<SeekOutcome> seek_outcome_;

    std::thread thread_;
};

AudioOutput::AudioOutput(std::unique_ptr<Device> device) : device_(std::move(device)) {}
AudioOutput::~AudioOutput() = default;

std::unique_ptr<AudioOutput> open_audio(SharedTrack track) {
    if (!track || track->empty()) {
        warn("warning: empty track; running visual-only.");
        return nullptr;
    }
    // Every thread made from here on, ours and any a device plugin starts, keeps the
    // terminal's signals blocked.
    const SignalsHeld held(DEVICE_THREAD_HELD_SIGNALS);
    snd_lib_error_set_handler(drop_library_message);
    DeviceSetup setup = open_default_device();
    if (!setup.pcm) {
        warn(std::string("warning: no audio output device (") + snd_strerror(setup.error) +
             "); running visual-only.");
        return nullptr;
    }
    auto device = std::make_unique<AudioOutput::Device>(std::move(setup), std::move(track));
    try {
        device->start();
    } catch (const std::system_error& e) {
        warn("warning: could not create audio sink (" + e.code().message() +
             "); running visual-only.");
        return nullptr; // releasing the device closes the stream
    }
    return std::make_unique<AudioOutput>(std::move(device));
}

std::optional<std::string> seek_audio(AudioOutput& output, std::chrono::nanoseconds target) {
    return output.device().seek(target);
}

} // namespace termdemo
