#include "audio/output.hpp"

#include "audio/device_setup.hpp"
#include "audio/sound_follower.hpp"
#include "core/numeric.hpp"
#include "platform/posix_io.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace termdemo {

namespace {

using std::chrono::nanoseconds;

// How long the device thread waits for room in the device before it looks for requests and
// the picture's clock again; only a stalled device makes it wait that long.
constexpr int WAIT_LIMIT_MS = 100;

void warn(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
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
// library or touches the source once it runs. A seek and the finish are the requests that
// cross over; the stream's error crosses back.
struct AudioOutput::Device {
    Device(DeviceSetup setup, SharedTrack track, const DemoClock& clock)
        : pcm_(std::move(setup.pcm)), format_(setup.format),
          buffer_time_(sample_time(static_cast<std::int64_t>(setup.buffer))), clock_(clock),
          source_(std::move(track)), samples_(setup.period), follower_(buffer_time_) {
        if (format_ == SampleFormat::int16) converted_.resize(samples_.size());
        follower_.restart(Monotonic::now() + SoundFollower::SETTLE);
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

    std::optional<std::string> seek(nanoseconds target) {
        std::unique_lock lock(mutex_);
        seek_target_ = target;
        requested_.notify_one();
        answered_.wait(lock, [this] { return seek_outcome_.has_value(); });
        std::optional<std::string> error = std::move(seek_outcome_->error);
        seek_outcome_.reset();
        return error;
    }

    void finish() {
        std::unique_lock lock(mutex_);
        finishing_ = true;
        requested_.notify_one();
        answered_.wait(lock, [this] { return finished_; });
    }

    std::optional<std::string> error() {
        const std::lock_guard lock(mutex_);
        return stream_error_;
    }

  private:
    struct SeekOutcome {
        std::optional<std::string> error;
    };

    // What the main thread asks of the device thread.
    struct Request {
        bool stop = false;
        bool finish = false;
        std::optional<nanoseconds> seek;
    };

    // The device thread: writes the track period by period, keeping it with the picture; when
    // it has run out (or the stream failed) it waits for a seek, the finish or the release.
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
            if (request.finish) {
                const Instant now = Monotonic::now();
                if (!finish_deadline_) finish_deadline_ = now + 3 * buffer_time_;
                if (idle || now >= *finish_deadline_) {
                    drain(*finish_deadline_);
                    continue;
                }
            }
            if (idle) continue;
            write_some();
            if (!request.finish) follow_clock();
        }
    }

    // Takes the pending request; when idle, waits for one. A finish stays pending until the
    // device has played out.
    Request next_request(bool idle) {
        std::unique_lock lock(mutex_);
        const auto pending = [this] {
            return stopping_ || seek_target_.has_value() || (finishing_ && !finished_);
        };
        if (idle) requested_.wait(lock, pending);
        Request request;
        request.stop = stopping_;
        request.finish = finishing_ && !finished_;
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

    // Underruns and suspends are recovered silently, and the follower compares the first
    // readings after with those before: a stall that left the sound later shows as a step.
    // Any other error is kept for the report (the first of the run), and the thread stops
    // writing until a seek prepares the stream again.
    void recover(int error) {
        written_since_prepare_ = false;
        follower_.restart_after_underrun(Monotonic::now() + SoundFollower::SETTLE);
        if (snd_pcm_recover(pcm_.get(), error, 1) >= 0) return;
        fail(snd_strerror(error));
    }

    void fail(const std::string& error) {
        failed_ = true;
        const std::lock_guard lock(mutex_);
        if (!stream_error_) stream_error_ = "an error occurred on output stream: " + error;
    }

    // What the device holds and the track time heard now: what was handed to the device, less
    // what it still holds. Absent unless the stream is running.
    struct Heard {
        nanoseconds held;
        nanoseconds now;
    };
    std::optional<Heard> heard() {
        if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_RUNNING) return std::nullopt;
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_.get(), &delay) < 0) return std::nullopt;
        return Heard{sample_time(delay),
                     sample_time(static_cast<std::int64_t>(written_position()) - delay)};
    }

    // The track position of the next sample the device gets.
    std::uint64_t written_position() const { return source_.position() - queued_; }

    // Compares the sound heard with the picture now and then; when a stall has left them
    // apart, moves the sound to the picture, dropping what the device holds as a seek does. The
    // picture's clock is never moved, and a held clock (the process is being stopped) is not
    // followed.
    void follow_clock() {
        const Instant now = Monotonic::now();
        if (!follower_.due(now)) return;
        if (clock_.paused()) {
            follower_.restart(now + SoundFollower::INTERVAL);
            return;
        }
        const Instant clock_start = clock_.start();
        const std::optional<Heard> heard_now = heard();
        if (!heard_now) {
            follower_.restart(now + SoundFollower::INTERVAL);
            return;
        }
        const SoundReading reading{clock_start, clock_.elapsed(now), heard_now->now,
                                   heard_now->held};
        if (follower_.take(now, reading)) {
            // A refilled stream is heard at once: it starts where the picture is now.
            if (const std::optional<std::string> refused =
                    apply_seek(clock_.elapsed(Monotonic::now()))) {
                fail(*refused);
            }
        }
    }

    // A stream that was never filled to its start threshold (a short remainder after a seek)
    // is started by hand so that what it holds is heard.
    void play_out() {
        if (written_since_prepare_ && snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED) {
            snd_pcm_start(pcm_.get());
        }
        written_since_prepare_ = false;
    }

    // Waits while the device plays what it still holds, until `deadline` at the latest or the
    // release; then answers the finish.
    void drain(Instant deadline) {
        std::unique_lock lock(mutex_);
        for (;;) {
            lock.unlock();
            snd_pcm_sframes_t delay = 0;
            const bool playing = !failed_ && snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING &&
                                 snd_pcm_delay(pcm_.get(), &delay) >= 0 && delay > 0;
            lock.lock();
            const Instant now = Monotonic::now();
            if (!playing || stopping_ || now >= deadline) break;
            const Instant until = std::min(deadline, now + sample_time(delay));
            requested_.wait_until(lock, until, [this] { return stopping_; });
        }
        finished_ = true;
        answered_.notify_one();
    }

    // Drops what the device still holds, so the sound jumps with the picture, and moves the
    // source. A refused seek leaves the position where it was.
    std::optional<std::string> apply_seek(nanoseconds target) {
        int error = snd_pcm_drop(pcm_.get());
        if (error >= 0) error = snd_pcm_prepare(pcm_.get());
        if (error < 0) return std::string(snd_strerror(error));
        source_.seek(target);
        queued_ = 0;
        written_since_prepare_ = false;
        failed_ = false;
        // The refilled stream is read again once it has settled.
        follower_.restart(Monotonic::now() + SoundFollower::SETTLE);
        return std::nullopt;
    }

    Pcm pcm_;
    SampleFormat format_;
    nanoseconds buffer_time_; // how much sound the device holds at most
    const DemoClock& clock_;

    // The device thread's own state.
    TrackSource source_;
    std::vector<float> samples_;          // one period read from the source
    std::vector<std::int16_t> converted_; // the same as integers, for an integer device
    std::size_t offset_ = 0;              // where in samples_ the next write starts
    std::size_t queued_ = 0;              // samples in samples_ not yet taken by the device
    bool written_since_prepare_ = false;
    bool failed_ = false; // a stream error: write nothing until a seek prepares it again
    SoundFollower follower_;
    // When the finish gives up on the rest: three buffer lengths after it was asked for, time
    // for the rest of a sound late within the tolerance, the buffer and the server's latency.
    std::optional<Instant> finish_deadline_;

    // Shared with the main thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable requested_; // a seek, the finish or the stop is waiting
    std::condition_variable answered_;  // the seek's outcome is ready, or the device played out
    bool stopping_ = false;
    bool finishing_ = false;
    bool finished_ = false;
    std::optional<nanoseconds> seek_target_;
    std::optional<SeekOutcome> seek_outcome_;
    std::optional<std::string> stream_error_; // the first of the run

    std::thread thread_;
};

AudioOutput::AudioOutput(std::unique_ptr<Device> device) : device_(std::move(device)) {}
AudioOutput::~AudioOutput() = default;

std::unique_ptr<AudioOutput> open_audio(SharedTrack track, const DemoClock& clock) {
    if (!track || track->empty()) {
        warn("warning: empty track; running visual-only.");
        return nullptr;
    }
    // Every thread made from here on, ours and any a device plugin starts, keeps the
    // terminal's signals blocked.
    const SignalsHeld held(DEVICE_THREAD_HELD_SIGNALS);
    DeviceSetup setup = open_default_device();
    if (!setup.pcm) {
        warn(std::string("warning: no audio output device (") + snd_strerror(setup.error) +
             "); running visual-only.");
        return nullptr;
    }
    auto device = std::make_unique<AudioOutput::Device>(std::move(setup), std::move(track), clock);
    try {
        device->start();
    } catch (const std::system_error& e) {
        warn("warning: could not create audio sink (" + e.code().message() +
             "); running visual-only.");
        return nullptr; // releasing the device closes the stream
    }
    return std::make_unique<AudioOutput>(std::move(device));
}

std::optional<std::string> seek_audio(AudioOutput& output, nanoseconds target) {
    return output.device().seek(target);
}

void finish_audio(AudioOutput& output) {
    output.device().finish();
}

std::optional<std::string> stream_error(AudioOutput& output) {
    return output.device().error();
}

} // namespace termdemo
