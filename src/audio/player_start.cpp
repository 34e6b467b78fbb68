// The player's stream start: how a sound server's new stream is fed silence until the server
// has taken it on, and how the track then begins.
#include "audio/player.hpp"

#include <algorithm>

namespace termdemo {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// How long a sound server's new stream is fed silence at most while it has not begun to play.
constexpr nanoseconds STREAM_START_LIMIT = milliseconds(1000);

// How often the thread looks whether the server has taken the silence, and how long it waits
// for a first take before it offers more.
constexpr milliseconds START_POLL{2};
constexpr milliseconds START_FILL_PATIENCE{150};

} // namespace

// A server's stream is fed silence until the server has taken it on; a local device plays at
// once from the source's position.
void Player::start_stream() {
    // PipeWire's plugin keeps the block it was measured by: its graph's cycle stays the same.
    if (server_ != SoundServer::pipewire_plugin) latency_ = OutputLatency();
    drift_.restart(Monotonic::now() + DriftCorrector::SETTLE);
    if (!server_stream()) {
        state_ = State::playing;
        return;
    }
    state_ = State::starting;
    start_began_ = Monotonic::now();

    silence_written_ = 0;
    stream_start_ = StreamStart{};
}

// Once the server has taken the silence twice, the track goes on from where the picture will
// be when its next sample is heard: after the silence the stream still holds and the server's
// own share. At the start the track fades in from near silence, so what is left out is not
// missed.
void Player::begin_track_once_taken() {
    const Instant now = Monotonic::now();
    const bool running = snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING;
    const std::optional<std::int64_t> untaken = running ? untaken_frames() : std::nullopt;
    if (untaken && running) {
        snd_pcm_sframes_t reported = 0;
        if (snd_pcm_delay(pcm_.get(), &reported) >= 0) {
            latency_.observe(reported, *untaken);
        }
    }
    const nanoseconds since = now - start_began_;
    const StartingServer starting{set_up_period_, server_ == SoundServer::other};
    stream_start_ = decide_stream_start(starting, stream_start_, silence_written_, untaken, since,
                                        since >= STREAM_START_LIMIT);
    if (!stream_start_.begin_track) return;
    if (grow_start_fill_if_all_taken()) return;

    staged_ = 0; // the rest of the silence is not written
    snd_pcm_sframes_t delay = 0;
    const bool reported = running && snd_pcm_delay(pcm_.get(), &delay) >= 0;
    std::int64_t held = reported ? delay : 0;
    if (untaken && stream_start_.first_take > 0) {
        if (latency_.rule() != OutputLatency::Rule::one_block_short) {
            const std::optional<std::int64_t> share =
                reported ? std::optional(held - *untaken) : std::nullopt;
            latency_ = OutputLatency::once_taken(stream_start_.first_take, set_up_period_, share,
                                                 cycle_frames());
        }
        held = latency_.frames(held, *untaken);
    }
    raise_period_to_the_block();
    // A held clock (the run is being stopped) keeps the position the seek gave.
    const std::optional<ClockReading> clock = read_clock(now);
    if (clock && !clock->paused) source_.seek(clock->elapsed + sample_time(held));
    state_ = State::playing;
    drift_.restart(now + DriftCorrector::SETTLE);
}

// While a server's stream starts, it holds start_fill_ of silence at most: whatever it
// holds when the track begins is heard first. The stream is started by hand, as it never
// reaches its start threshold.
void Player::feed_start_silence() {
    const std::int64_t held = untaken_frames().value_or(0);
    if (held >= start_fill_) {
        if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_.get());
        if (stream_start_.first_take == 0 &&
            Monotonic::now() - start_began_ >= START_FILL_PATIENCE) {
            grow_start_fill();
        }
        static_cast<void>(space_wait_.sleep(START_POLL));
        return;
    }
    write_silence(static_cast<std::size_t>(start_fill_ - held));
}

// The server's cycle in frames, as the start measured it: the first take when it did not.
std::int64_t Player::cycle_frames() const {
    const std::int64_t measured = stream_start_.cycle.count() * SAMPLE_RATE / 1'000'000'000;
    return measured > 0 ? measured : stream_start_.first_take;
}

// A server that took all the silence it was offered, or nothing for START_FILL_PATIENCE, may
// want whole cycles longer than that (a long cycle: PipeWire's own plugin then plays what it got
// and silence after it, and pipewire-pulse takes nothing until it has a cycle's worth): the start
// begins again with twice the silence, up to the buffer. Returns whether it did.
bool Player::grow_start_fill_if_all_taken() {
    const bool took_all = stream_start_.first_take + set_up_period_ >= start_fill_;
    return took_all && grow_start_fill();
}

bool Player::grow_start_fill() {
    if (start_fill_ >= buffer_frames_) return false;
    start_fill_ = std::min(2 * start_fill_, buffer_frames_);
    stream_start_ = StreamStart{};
    start_began_ = Monotonic::now();
    return true;
}

// The thread is woken for a server's whole block at a time, and no more often: PipeWire's own
// plugin hands its graph no more than that a cycle.
void Player::raise_period_to_the_block() {
    std::int64_t block = 1;
    while (block < stream_start_.first_take)
        block *= 2;
    block = std::min(block, buffer_frames_ / 2);
    if (block <= period_ || set_software(pcm_.get(), static_cast<snd_pcm_uframes_t>(buffer_frames_),
                                         static_cast<snd_pcm_uframes_t>(block)) < 0)
        return;
    period_ = block;
}

} // namespace termdemo
