#include "audio/player.hpp"

#include "core/numeric.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

namespace termdemo {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// How long after the finish was asked for the rest of the track is still written: time for the
// rest of a sound late within the drift tolerance. The device then plays out what it holds.
constexpr nanoseconds FINISH_WRITE_LIMIT = milliseconds(150);

// How far past the track's last sample a server's stream is played out at the finish: more
// than the latency measure is ever off by.
constexpr std::int64_t PLAY_OUT_MARGIN_FRAMES = SAMPLE_RATE * 50 / 1000;

// The largest drift corrected by a skip within the stream; a larger one restarts the stream.
constexpr nanoseconds LONGEST_SKIP = milliseconds(300);

// The longest sleep between two looks at the device and the picture's clock. A wake-up the
// plugin misses costs at most this much of the 0.4 s the buffer holds.
constexpr milliseconds LONGEST_WAIT{100};

std::int16_t to_int16(float sample) {
    // A NaN (never in the track, but never undefined either) is silence.
    return saturating_cast<std::int16_t>(std::round(clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

Player::Player(DeviceSetup setup, SharedTrack track, DeviceMailbox& mailbox)
    : pcm_(std::move(setup.pcm)), format_(setup.format),
      buffer_frames_(static_cast<std::int64_t>(setup.buffer)), mailbox_(mailbox),
      server_(setup.server), source_(std::move(track)), samples_(setup.period),
      space_wait_(mailbox.wake_fd, LONGEST_WAIT), drift_(sample_time(buffer_frames_)),
      latency_(setup.server == SoundServer::pipewire_plugin ? OutputLatency::one_block_short()
                                                            : OutputLatency()),
      set_up_period_(static_cast<std::int64_t>(setup.period)), period_(set_up_period_),
      start_fill_(FIRST_START_FILL) {
    if (format_ == SampleFormat::int16) converted_.resize(samples_.size());
    start_stream();
}

Player::~Player() {
    snd_pcm_drop(pcm_.get());
}

void Player::run() {
    for (;;) {
        const Request request = next_request();
        if (request.stop) return;
        if (request.seek) {
            answer_seek(request, apply_seek(*request.seek));
            continue;
        }
        if (request.finish && finish(Monotonic::now())) continue;
        switch (state_) {
        case State::starting:
            feed_start_silence();
            begin_track_once_taken();
            break;
        case State::playing:
            write_track();
            if (!request.finish) correct_drift();
            break;
        case State::track_written: // a server's stream: kept fed until the finish
            write_silence(samples_.size());
            break;
        case State::failed:
        case State::drained:
            break; // next_request() waits
        }
    }
}

bool Player::waiting() const {
    return state_ == State::failed || state_ == State::drained ||
           (state_ == State::track_written && !server_stream());
}

// Takes what the main thread asks; with nothing to write, waits for it. A finish stays asked
// for until it is answered.
Player::Request Player::next_request() {
    std::unique_lock lock(mailbox_.mutex);
    const auto pending = [this] {
        return mailbox_.stopping || mailbox_.seek_target.has_value() ||
               (mailbox_.finishing && !mailbox_.finished);
    };
    if (waiting()) mailbox_.requested.wait(lock, pending);
    Request request;
    request.stop = mailbox_.stopping;
    request.finish = mailbox_.finishing && !mailbox_.finished;
    request.seek = std::exchange(mailbox_.seek_target, std::nullopt);
    request.seek_number = mailbox_.seeks_posted;
    return request;
}

void Player::answer_seek(const Request& request, std::optional<std::string> refusal) {
    const std::lock_guard lock(mailbox_.mutex);
    mailbox_.seeks_taken = request.seek_number;
    if (refusal && mailbox_.first_refused_seek == 0) {
        mailbox_.first_refused_seek = request.seek_number;
        mailbox_.first_refusal = *refusal;
    }
    mailbox_.seek_refusal = std::move(refusal);
    mailbox_.answered.notify_all();
}

// Takes the finish a step further. The rest of the track is written for FINISH_WRITE_LIMIT at
// most; then a local device drains, and a server's stream, fed silence meanwhile, is played
// out until its last sample of the track has been heard. Returns whether nothing is to be
// written this time round.
bool Player::finish(Instant now) {
    if (!finish_deadline_) finish_deadline_ = now + FINISH_WRITE_LIMIT;
    switch (state_) {
    case State::starting:
    case State::playing:
        if (now >= *finish_deadline_) end_track_here();
        return false;
    case State::track_written:
        if (!server_stream()) {
            drain();
            return true;
        }
        if (!played_out()) return false;
        answer_finish();
        return true;
    case State::failed:
    case State::drained:
        answer_finish();
        return true;
    }
    return true;
}

void Player::write_silence(std::size_t most) {
    if (staged_ == 0) {
        staged_ = std::min(most, samples_.size());
        std::fill_n(samples_.begin(), staged_, 0.0f);
        offset_ = 0;
    }
    const std::size_t before = staged_;
    if (!write_staged()) return;
    const auto written = static_cast<std::int64_t>(before - staged_);
    if (state_ == State::starting) silence_written_ += written;
    if (state_ == State::track_written) trailing_silence_ += written;
}

void Player::write_track() {
    if (staged_ == 0) {
        staged_ = source_.read(samples_);
        offset_ = 0;
        if (staged_ == 0) {
            on_track_written();
            return;
        }
    }
    write_staged();
}

// Hands the device what it has space for of the staged samples; with no space, waits for it
// (or for a request). Returns whether anything was written.
bool Player::write_staged() {
    const snd_pcm_sframes_t written = write_frames();
    if (written == -EAGAIN) {
        // A stream that needs attention (an xrun, a suspend) says so at the next write.
        static_cast<void>(space_wait_.wait(pcm_.get()));
        return false;
    }
    if (written < 0) {
        recover(static_cast<int>(written));
        return false;
    }
    offset_ += static_cast<std::size_t>(written);
    staged_ -= static_cast<std::size_t>(written);
    written_since_prepare_ = true;
    return written > 0;
}

snd_pcm_sframes_t Player::write_frames() {
    const auto frames = static_cast<snd_pcm_uframes_t>(staged_);
    if (format_ == SampleFormat::float32) {
        return snd_pcm_writei(pcm_.get(), samples_.data() + offset_, frames);
    }
    std::transform(samples_.begin() + static_cast<std::ptrdiff_t>(offset_),
                   samples_.begin() + static_cast<std::ptrdiff_t>(offset_ + staged_),
                   converted_.begin(), to_int16);
    return snd_pcm_writei(pcm_.get(), converted_.data(), frames);
}

// The device plays out what it holds; a stream never filled to its start threshold (a short
// remainder after a seek) is started by hand so that it is heard. A server's stream is fed
// silence from here on: one that runs dry before the drain plays silence in place of the part
// of a block it still holds, and may skip it when more comes (its read index moved on).
void Player::on_track_written() {
    start_if_prepared();
    state_ = State::track_written;
    trailing_silence_ = 0;
}

// The finish waited long enough: what is not written yet of the track is left out.
void Player::end_track_here() {
    staged_ = 0;
    on_track_written();
}

// Whether the last sample of the track has been heard, with a margin for what the latency
// measure may leave out: the silence after it has reached the listener.
bool Player::played_out() {
    const std::optional<std::int64_t> held = held_frames();
    return !held || trailing_silence_ - *held >= PLAY_OUT_MARGIN_FRAMES;
}

void Player::start_if_prepared() {
    if (written_since_prepare_ && snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED) {
        snd_pcm_start(pcm_.get());
    }
    written_since_prepare_ = false;
}

// Underruns (xruns) and suspends are recovered silently, and the drift corrector compares the
// first readings after with those before: a stall that left the sound later shows as a step.
// Any other error is kept for the report (the first of the run).
void Player::recover(int error) {
    written_since_prepare_ = false;
    drift_.restart_after_underrun(Monotonic::now() + DriftCorrector::SETTLE);
    if (snd_pcm_recover(pcm_.get(), error, 1) >= 0) return;
    fail(snd_strerror(error));
}

void Player::fail(const std::string& error) {
    state_ = State::failed;
    const std::lock_guard lock(mailbox_.mutex);
    ++mailbox_.stream_errors;
    if (!mailbox_.stream_error) {
        mailbox_.stream_error = "an error occurred on output stream: " + error;
    }
}

// Lets a local device play everything it holds, waiting for it here (the main thread waits
// with a deadline of its own), then answers the finish.
void Player::drain() {
    start_if_prepared();
    if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING) {
        snd_pcm_nonblock(pcm_.get(), 0);
        snd_pcm_drain(pcm_.get());
        snd_pcm_nonblock(pcm_.get(), 1);
    }
    answer_finish();
}

void Player::answer_finish() {
    state_ = State::drained;
    const std::lock_guard lock(mailbox_.mutex);
    mailbox_.finished = true;
    mailbox_.answered.notify_all();
}

// Drops what the device still holds, so the sound jumps with the picture, and moves the
// source to the target. A refused seek leaves the position and the state as they were.
std::optional<std::string> Player::apply_seek(nanoseconds target) {
    int error = snd_pcm_drop(pcm_.get());
    if (error >= 0) error = snd_pcm_prepare(pcm_.get());
    if (error < 0) return std::string(snd_strerror(error));
    source_.seek(target);
    staged_ = 0;
    written_since_prepare_ = false;
    start_stream();
    return std::nullopt;
}

// What the stream holds that the device (a server: its client side) has not yet taken.
std::optional<std::int64_t> Player::untaken_frames() {
    const snd_pcm_sframes_t space = snd_pcm_avail(pcm_.get());
    if (space < 0) return std::nullopt;
    return buffer_frames_ - space;
}

std::optional<Player::ClockReading> Player::read_clock(Instant now) {
    const std::lock_guard lock(mailbox_.mutex);
    const DemoClock* clock = mailbox_.clock;
    if (clock == nullptr) return std::nullopt;
    return clock->read(now);
}

// What the device holds unheard and the track time heard now: what was handed to the device,
// less what it still holds. Absent unless the stream is running.
std::optional<Player::Heard> Player::heard() {
    const std::optional<std::int64_t> held = held_frames();
    if (!held) return std::nullopt;
    return Heard{sample_time(*held),
                 sample_time(static_cast<std::int64_t>(written_position()) - *held)};
}

// The frames the stream holds unheard (its output latency now); absent unless it is running.
std::optional<std::int64_t> Player::held_frames() {
    if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_RUNNING) return std::nullopt;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_.get(), &delay) < 0) return std::nullopt;
    const std::optional<std::int64_t> untaken = latency_.counts_untaken() ? untaken_frames() : 0;
    if (!untaken) return std::nullopt;
    latency_.observe(delay, *untaken);
    return latency_.frames(delay, *untaken);
}

// Compares the sound heard with the picture now and then; when a stall has left them apart,
// moves the sound to the picture. The picture's clock is never moved, and a held clock (the
// process is being stopped) is not followed.
void Player::correct_drift() {
    const Instant now = Monotonic::now();
    if (!drift_.due(now)) return;
    const std::optional<ClockReading> clock = read_clock(now);
    const std::optional<Heard> heard_now = clock && !clock->paused ? heard() : std::nullopt;
    if (!heard_now) {
        drift_.restart(now + DriftCorrector::INTERVAL);
        return;
    }
    const SoundReading reading{clock->start, clock->elapsed, heard_now->now, heard_now->latency};
    const std::optional<nanoseconds> drift = drift_.take(now, reading);
    if (!drift) return;
    if (std::chrono::abs(*drift) <= LONGEST_SKIP) {
        skip_by(*drift, heard_now->latency);
        return;
    }
    // Further off than a stall of the machine leaves it (a server that stopped answering for
    // a while): the stream starts again from where the picture is, as a seek does, and its
    // latency is measured anew.
    const std::optional<ClockReading> moved_to = read_clock(Monotonic::now());
    if (!moved_to) return;
    if (const std::optional<std::string> refused = apply_seek(moved_to->elapsed)) fail(*refused);
}

// Moves the sound within the stream: from the next sample written on, the track skips ahead by
// `drift` (or goes back, when the sound was early). What the device holds is not dropped, so a
// stall is heard as one skip as long as the time it lost, and no silence is added to it. The
// drift is read again once the moved sound is heard, after the `latency` the stream holds.
void Player::skip_by(nanoseconds drift, nanoseconds latency) {
    const nanoseconds next = sample_time(static_cast<std::int64_t>(written_position())) + drift;
    source_.seek(std::max(next, nanoseconds(0)));
    staged_ = 0;
    drift_.restart(Monotonic::now() + latency + DriftCorrector::SETTLE);
}

} // namespace termdemo
