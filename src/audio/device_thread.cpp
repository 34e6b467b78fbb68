#include "audio/device_thread.hpp"

#include "audio/device_setup.hpp"
#include "audio/held_sound.hpp"
#include "audio/room_wait.hpp"
#include "audio/sound_follower.hpp"
#include "audio/thread_signals.hpp"
#include "audio/track_source.hpp"
#include "core/numeric.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <pthread.h>
#include <utility>
#include <vector>

namespace termdemo {

namespace {

using std::chrono::nanoseconds;

// How long after the finish was asked for the rest of the track is still written: time for the
// rest of a sound late within the follower's tolerance. The device then plays out what it holds.
constexpr nanoseconds FINISH_WRITE_LIMIT = std::chrono::milliseconds(150);

// How long a sound server's new stream is fed silence at most while it has not begun to play.
constexpr nanoseconds PRIMING_LIMIT = std::chrono::milliseconds(500);

std::int16_t to_int16(float sample) {
    return static_cast<std::int16_t>(std::round(clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

// The picture's clock as the thread reads it: absent once the main thread has let go of it.
struct ClockReading {
    bool paused;
    Instant start;
    nanoseconds elapsed;
};

// Plays the track on an open device until the main thread asks it to stop.
class Player {
  public:
    Player(DeviceSetup setup, SharedTrack track, DeviceMailbox& mailbox)
        : pcm_(std::move(setup.pcm)), format_(setup.format),
          buffer_frames_(static_cast<std::int64_t>(setup.buffer)),
          buffer_time_(sample_time(buffer_frames_)), mailbox_(mailbox), served_(setup.served),
          source_(std::move(track)), samples_(setup.period),
          room_wait_(mailbox.wake_fd, buffer_time_), follower_(buffer_time_) {
        if (format_ == SampleFormat::int16) converted_.resize(samples_.size());
        if (served_) start_priming();
        follower_.restart(Monotonic::now() + SoundFollower::SETTLE);
    }

    // Stops the device; what it still holds is not played out.
    ~Player() { snd_pcm_drop(pcm_.get()); }

    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Writes the track period by period, keeping it with the picture; when it has run out (or
    // the stream failed) waits for a seek, the finish or the stop.
    void run() {
        for (;;) {
            const bool idle = failed_ || drained_ || (queued_ == 0 && source_.ended());
            if (idle) play_out();
            const Request request = next_request(idle);
            if (request.stop) return;
            if (request.seek) {
                std::optional<std::string> refusal = apply_seek(*request.seek);
                const std::lock_guard lock(mailbox_.mutex);
                mailbox_.seeks_taken = request.seek_number;
                mailbox_.seek_refusal = std::move(refusal);
                mailbox_.answered.notify_all();
                continue;
            }
            if (request.finish) {
                const Instant now = Monotonic::now();
                if (!finish_deadline_) finish_deadline_ = now + FINISH_WRITE_LIMIT;
                if (idle || now >= *finish_deadline_) {
                    drain();
                    continue;
                }
            }
            if (idle) continue;
            write_some();
            if (priming_until_) {
                start_the_track_once_heard();
            } else if (!request.finish) {
                follow_clock();
            }
        }
    }

  private:
    struct Request {
        bool stop = false;
        bool finish = false;
        std::optional<nanoseconds> seek;
        std::uint64_t seek_number = 0;
    };

    // Takes what the main thread asks; when idle, waits for it. A finish stays asked for
    // until it is answered.
    Request next_request(bool idle) {
        std::unique_lock lock(mailbox_.mutex);
        const auto pending = [this] {
            return mailbox_.stopping || mailbox_.seek_target.has_value() ||
                   (mailbox_.finishing && !mailbox_.finished);
        };
        if (idle) mailbox_.requested.wait(lock, pending);
        Request request;
        request.stop = mailbox_.stopping;
        request.finish = mailbox_.finishing && !mailbox_.finished;
        request.seek = std::exchange(mailbox_.seek_target, std::nullopt);
        request.seek_number = mailbox_.seeks_posted;
        return request;
    }

    // A sound server takes a new stream on tens of milliseconds after the first write through
    // some servers, while the picture's clock runs on. Until it has taken some twice, the
    // stream is fed silence: at its first take a server may not yet count the block it took in
    // the delay it reports (PipeWire's own plugin, in about half the starts, a whole block
    // short). Then the track goes on from where the picture will be when its next sample is
    // heard, after the silence the stream still holds and the server's own share. At the
    // start the track fades in from near silence, so what is left out is not missed. A local
    // device plays at once and starts from the first sample.
    void start_priming() {
        priming_until_ = Monotonic::now() + PRIMING_LIMIT;
        primed_ = 0;
        first_block_ = 0;
        held_sound_ = HeldSound();
    }

    void start_the_track_once_heard() {
        const Instant now = Monotonic::now();
        const bool running = snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING;
        const std::optional<std::int64_t> untaken = running ? untaken_frames() : std::nullopt;
        const std::int64_t taken = untaken ? primed_ - *untaken : 0;
        if (first_block_ == 0) first_block_ = std::max<std::int64_t>(taken, 0);
        const bool taken_twice = first_block_ > 0 && taken > first_block_;
        if (!taken_twice && now < *priming_until_) return;
        priming_until_.reset();
        queued_ = 0; // the rest of the silence is not written
        snd_pcm_sframes_t delay = 0;
        const bool reported = running && snd_pcm_delay(pcm_.get(), &delay) >= 0;
        std::int64_t held = reported ? delay : 0;
        if (untaken && first_block_ > 0) {
            held_sound_ = HeldSound::once_taken(first_block_, *untaken,
                                                reported ? std::optional(held) : std::nullopt);
            held = held_sound_.frames(held, *untaken);
        }
        const std::optional<ClockReading> clock = read_clock(now);
        if (clock && !clock->paused) source_.seek(clock->elapsed + sample_time(held));
        // A held clock (the run is being stopped) keeps the position the seek gave.
        follower_.restart(now + SoundFollower::SETTLE);
    }

    // What the stream holds that the device (a server: its client side) has not yet taken.
    std::optional<std::int64_t> untaken_frames() {
        const snd_pcm_sframes_t room = snd_pcm_avail(pcm_.get());
        if (room < 0) return std::nullopt;
        return buffer_frames_ - room;
    }

    std::optional<ClockReading> read_clock(Instant now) {
        const std::lock_guard lock(mailbox_.mutex);
        const DemoClock* clock = mailbox_.clock;
        if (clock == nullptr) return std::nullopt;
        return ClockReading{clock->paused(), clock->start(), clock->elapsed(now)};
    }

    // Writes (part of) one period; when the device has no room, waits for it, or for a request.
    void write_some() {
        if (queued_ == 0) {
            if (priming_until_) {
                std::fill(samples_.begin(), samples_.end(), 0.0f);
                queued_ = samples_.size();
            } else {
                queued_ = source_.read(samples_);
            }
            offset_ = 0;
        }
        const snd_pcm_sframes_t written = write_frames();
        if (written == -EAGAIN) {
            room_wait_.wait(pcm_.get());
            return;
        }
        if (written < 0) {
            recover(static_cast<int>(written));
            return;
        }
        offset_ += static_cast<std::size_t>(written);
        queued_ -= static_cast<std::size_t>(written);
        if (priming_until_) primed_ += written;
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
        const std::lock_guard lock(mailbox_.mutex);
        if (!mailbox_.stream_error) {
            mailbox_.stream_error = "an error occurred on output stream: " + error;
        }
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
        const std::optional<std::int64_t> untaken =
            held_sound_.counts_untaken() ? untaken_frames() : 0;
        if (!untaken) return std::nullopt;
        const std::int64_t held = held_sound_.frames(delay, *untaken);
        return Heard{sample_time(held),
                     sample_time(static_cast<std::int64_t>(written_position()) - held)};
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
        const std::optional<ClockReading> clock = read_clock(now);
        if (!clock || clock->paused) {
            follower_.restart(now + SoundFollower::INTERVAL);
            return;
        }
        const std::optional<Heard> heard_now = heard();
        if (!heard_now) {
            follower_.restart(now + SoundFollower::INTERVAL);
            return;
        }
        const SoundReading reading{clock->start, clock->elapsed, heard_now->now, heard_now->held};
        if (!follower_.take(now, reading)) return;
        // A refilled stream is heard at once: it starts where the picture is now.
        const std::optional<ClockReading> moved_to = read_clock(Monotonic::now());
        if (!moved_to) return;
        if (const std::optional<std::string> refused = apply_seek(moved_to->elapsed)) {
            fail(*refused);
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

    // Lets the device play everything it holds, waiting for it here (the main thread waits
    // with a deadline of its own), then answers the finish.
    void drain() {
        if (!failed_ && !drained_) {
            play_out();
            const snd_pcm_state_t state = snd_pcm_state(pcm_.get());
            if (state == SND_PCM_STATE_RUNNING) {
                snd_pcm_nonblock(pcm_.get(), 0);
                snd_pcm_drain(pcm_.get());
                snd_pcm_nonblock(pcm_.get(), 1);
            }
            drained_ = true;
        }
        const std::lock_guard lock(mailbox_.mutex);
        mailbox_.finished = true;
        mailbox_.answered.notify_all();
    }

    // Drops what the device still holds, so the sound jumps with the picture, and moves the
    // source to the target. A sound server's stream is primed again: the track is heard from
    // where the picture is once it plays. A refused seek leaves the position where it was.
    std::optional<std::string> apply_seek(nanoseconds target) {
        int error = snd_pcm_drop(pcm_.get());
        if (error >= 0) error = snd_pcm_prepare(pcm_.get());
        if (error < 0) return std::string(snd_strerror(error));
        source_.seek(target);
        queued_ = 0;
        written_since_prepare_ = false;
        failed_ = false;
        drained_ = false;
        if (served_) start_priming();
        // The refilled stream is read again once it has settled.
        follower_.restart(Monotonic::now() + SoundFollower::SETTLE);
        return std::nullopt;
    }

    Pcm pcm_;
    SampleFormat format_;
    std::int64_t buffer_frames_; // how much sound the device holds at most, and for how long
    nanoseconds buffer_time_;
    DeviceMailbox& mailbox_;
    bool served_; // a sound server's stream, primed at every start

    TrackSource source_;
    std::vector<float> samples_;          // one period read from the source
    std::vector<std::int16_t> converted_; // the same as integers, for an integer device
    RoomWait room_wait_;
    std::size_t offset_ = 0; // where in samples_ the next write starts
    std::size_t queued_ = 0; // samples in samples_ not yet taken by the device
    bool written_since_prepare_ = false;
    bool failed_ = false;  // a stream error: write nothing until a seek prepares it again
    bool drained_ = false; // played out after the finish: write nothing more
    SoundFollower follower_;
    // When the finish stops writing the rest of the track.
    std::optional<Instant> finish_deadline_;
    // While a sound server's new stream is fed silence: until when at most, and how much.
    std::optional<Instant> priming_until_;
    std::int64_t primed_ = 0;
    std::int64_t first_block_ = 0; // what the server took first
    HeldSound held_sound_;         // how what the device holds unheard is measured
};

// Tells the main thread how the open went. Returns whether to play: the main thread may have
// stopped waiting for the device meanwhile, and then it is closed unplayed.
bool answer_open(DeviceMailbox& mailbox, const DeviceSetup& setup) {
    const std::lock_guard lock(mailbox.mutex);
    if (setup.pcm) {
        mailbox.opening = DeviceMailbox::Opening::open;
    } else {
        mailbox.opening = DeviceMailbox::Opening::failed;
        mailbox.open_error = snd_strerror(setup.error);
    }
    mailbox.answered.notify_all();
    return setup.pcm && !mailbox.abandoned && !mailbox.stopping;
}

} // namespace

void run_device_thread(std::shared_ptr<DeviceMailbox> mailbox, SharedTrack track) {
    pthread_setname_np(pthread_self(), DEVICE_THREAD_NAME);
    keep_signals_for_the_main_thread();
    const ThreadSignalStack signal_stack;
    {
        DeviceSetup setup = open_default_device();
        if (answer_open(*mailbox, setup)) {
            Player player(std::move(setup), std::move(track), *mailbox);
            player.run();
        }
        // The device closes here, on this thread.
    }
    const std::lock_guard lock(mailbox->mutex);
    mailbox->exited = true;
    mailbox->answered.notify_all();
}

} // namespace termdemo
