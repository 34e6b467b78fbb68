// The player: the device thread's loop over an open device. It writes the track as the
// device's buffer has space, keeps the sound with the picture's clock, and answers the main
// thread's requests from the mailbox.
//
// Its states, each entered in one place:
//
//   starting       a sound server's new stream fed silence until the server has taken it
//                  twice (see stream_start); entered at the open and at every seek
//   playing        the track written as space allows, its drift corrected; entered from
//                  starting, or at once on a local device
//   track_written  the whole track handed to the device, which plays it out; a server's
//                  stream is fed silence after it until the finish; entered from playing, or
//                  when the finish cuts the track short
//   failed         a stream error that recovery could not mend: nothing written until a
//                  seek prepares the stream again
//   drained        the finish answered after the device played out what it held
//
// A seek leaves any state for starting (a server's stream) or playing; the stop ends the loop
// from any state. The finish waits for the track to be written, FINISH_WRITE_LIMIT at most,
// then for the device to play it out, and enters drained.
#pragma once

#include "audio/device_mailbox.hpp"
#include "audio/device_setup.hpp"
#include "audio/drift_corrector.hpp"
#include "audio/output_latency.hpp"
#include "audio/space_wait.hpp"
#include "audio/stream_start.hpp"
#include "audio/track_source.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace termdemo {

class Player {
  public:
    enum class State { starting, playing, track_written, failed, drained };

    // How much silence a server's new stream holds at most before the server takes it (at
    // least two of its blocks), unless the server turns out to want more.
    static constexpr std::int64_t FIRST_START_FILL = SAMPLE_RATE * 40 / 1000;

    Player(DeviceSetup setup, SharedTrack track, DeviceMailbox& mailbox);
    // Stops the device; what it still holds is not played out.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Plays until the main thread asks the thread to stop.
    void run();

  private:
    struct Request {
        bool stop = false;
        bool finish = false;
        std::optional<std::chrono::nanoseconds> seek;
        std::uint64_t seek_number = 0;
    };

    // The picture's clock as the thread reads it: absent once the main thread let go of it.
    using ClockReading = DemoClock::Reading;

    // What the device holds unheard, and the track time heard now.
    struct Heard {
        std::chrono::nanoseconds latency;
        std::chrono::nanoseconds now;
    };

    [[nodiscard]] bool waiting() const;
    [[nodiscard]] bool server_stream() const { return server_ != SoundServer::none; }
    Request next_request();
    void answer_seek(const Request& request, std::optional<std::string> refusal);
    bool finish(Instant now);

    // The transitions (the stream start's in player_start.cpp).
    void start_stream();
    void begin_track_once_taken();
    void write_track();
    void on_track_written();
    void end_track_here();
    void fail(const std::string& error);
    void drain();
    void answer_finish();
    std::optional<std::string> apply_seek(std::chrono::nanoseconds target);

    // The steps they are made of.
    void feed_start_silence();
    bool grow_start_fill_if_all_taken();
    bool grow_start_fill();
    [[nodiscard]] std::int64_t cycle_frames() const;
    void raise_period_to_the_block();
    void write_silence(std::size_t most);
    bool write_staged();
    snd_pcm_sframes_t write_frames();
    void recover(int error);
    void correct_drift();
    void skip_by(std::chrono::nanoseconds drift, std::chrono::nanoseconds latency);
    void start_if_prepared();
    [[nodiscard]] bool played_out();
    [[nodiscard]] std::optional<std::int64_t> held_frames();
    [[nodiscard]] std::optional<std::int64_t> untaken_frames();
    [[nodiscard]] std::optional<Heard> heard();
    [[nodiscard]] std::optional<ClockReading> read_clock(Instant now);
    [[nodiscard]] std::uint64_t written_position() const { return source_.position() - staged_; }

    Pcm pcm_;
    SampleFormat format_;
    std::int64_t buffer_frames_; // how much sound the device holds at most
    DeviceMailbox& mailbox_;
    SoundServer server_; // a server's stream is started with silence at every start
    State state_ = State::playing;

    TrackSource source_;
    std::vector<float> samples_;          // one period read from the source
    std::vector<std::int16_t> converted_; // the same as integers, for an integer device
    std::size_t offset_ = 0;              // where in samples_ the next write starts
    std::size_t staged_ = 0;              // samples in samples_ not yet taken by the device
    bool written_since_prepare_ = false;
    SpaceWait space_wait_;
    DriftCorrector drift_;
    OutputLatency latency_; // how what the device holds unheard is measured
    std::optional<Instant> finish_deadline_;
    // While a server's stream starts: until when at most, what it was fed, what it took.
    Instant start_began_{};
    std::int64_t set_up_period_; // the period the device was set up with
    std::int64_t period_;        // the space that wakes the thread (avail_min) now
    std::int64_t start_fill_;    // the most silence a starting stream holds
    std::int64_t silence_written_ = 0;
    StreamStart stream_start_;
    std::int64_t trailing_silence_ = 0; // written after the track, to a server's stream
};

} // namespace termdemo
