// Plays the track on the default sound device through ALSA, on a device thread of its own,
// keeping the sound heard with the picture's clock.
//
// The calling thread never calls the sound library and never waits on the device without a
// deadline: the open, the seeks, the finish and the stop are requests to the device thread,
// and a device that stops answering (a wedged sound server) is left behind rather than waited
// for, so the picture, the keys and the way out never depend on it.
#pragma once

#include "music/synth.hpp"
#include "platform/demo_clock.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace termdemo {

struct DeviceMailbox;

// How long the open may take before the run goes on visual-only for good.
inline constexpr std::chrono::nanoseconds OPEN_PATIENCE = std::chrono::seconds(1);
// How long a seek waits for the device thread's answer.
inline constexpr std::chrono::nanoseconds SEEK_PATIENCE = std::chrono::milliseconds(100);
// How long the end of the run (the finish and the stop together) waits for the device thread.
inline constexpr std::chrono::nanoseconds END_PATIENCE = std::chrono::milliseconds(300);

// What is left to say once the output is closed.
struct AudioClosing {
    // Lines for standard error (without line feeds), printed once the terminal is back: an
    // open that never answered, the stream's first error, a device left behind.
    std::vector<std::string> lines;
    // A seek's refusal that came after its seek stopped waiting and has not been told yet.
    std::optional<std::string> late_seek_refusal;
    // The device thread did not end in time and still runs: the process must end without
    // waiting for it (no exit-time destructors, nothing that joins).
    bool thread_left_behind = false;
};

// The main thread's side of the device thread.
class AudioOutput {
  public:
    AudioOutput(std::shared_ptr<DeviceMailbox> mailbox, std::thread thread);
    // Closes as `close(Ending::Stop)` would when not closed yet.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    enum class Opening { open, failed, no_answer };
    // Waits until the device is open, has failed (its error in `error`), or `deadline`.
    Opening await_open(Instant deadline, std::string& error);
    // Stops waiting for an open that did not answer in time: the run is visual-only for good,
    // and the line saying so is kept for the closing.
    void give_up_opening();

    // What became of a seek within SEEK_PATIENCE.
    struct SeekOutcome {
        enum class Kind {
            done,      // the device plays on from the target
            refused,   // the device refused it; `refusal` says why
            busy,      // an earlier seek is still unanswered: this target replaced its own
            no_answer, // not answered in time; the device takes it when it can
        };
        Kind kind = Kind::done;
        std::string refusal;
        // The first refusal of the run that came after its seek stopped waiting, if it has
        // not been told yet: it is told once, with the next seek or at the closing.
        std::optional<std::string> late_refusal;
    };
    [[nodiscard]] SeekOutcome seek(std::chrono::nanoseconds target);
    [[nodiscard]] std::optional<std::string> stream_error() const;
    // How many errors the running stream has met (the first is the one kept).
    [[nodiscard]] std::uint64_t stream_errors() const;

    enum class Ending { Stop, PlayOut };
    AudioClosing close(Ending ending);

  private:
    // Asks the device thread to play out what is left, and waits for it until `deadline`.
    void play_out(Instant deadline);
    // Asks the device thread to stop, and waits until `deadline` for it to end. Returns whether
    // it has ended.
    bool stop(Instant deadline);

    // A refusal that came after its seek stopped waiting, not yet told.
    std::optional<std::string> take_late_refusal();

    std::shared_ptr<DeviceMailbox> mailbox_;
    std::thread thread_;
    bool refusal_told_ = false;
    bool playing_ = true; // false once the open was given up
    bool closed_ = false;
};

// Starts the device thread, which opens the default output device and plays the track, and
// waits up to OPEN_PATIENCE for the open. Returns nullptr (after a "warning: ..." line on
// standard error) when the track is empty or there is no usable device: the run then goes on
// visual-only. A device that has not answered by then is given up: the output returned plays
// nothing and keeps its warning for the closing. While it plays, the sound heard follows
// `clock`, which must outlive the output's closing: when an underrun left the sound later
// than before it, or when the sound has been more than DriftCorrector::TOLERANCE off the
// picture for about a second, the source moves so that it is heard with the picture again.
[[nodiscard]] std::unique_ptr<AudioOutput> open_audio(SharedTrack track, const DemoClock& clock);

// Moves playback to `target`, dropping what the device still holds queued. Waits up to
// SEEK_PATIENCE for the device thread's outcome, and returns the device's error text when the
// seek failed in that time, or when an earlier seek's refusal came after it stopped waiting
// (the first of the run, once); a device that has not answered takes the seek when it can.
[[nodiscard]] std::optional<std::string> seek_audio(AudioOutput& output,
                                                    std::chrono::nanoseconds target);

// The error the running stream met, as the line "an error occurred on output stream: ..."
// (without its line feed); the first of the run.
[[nodiscard]] std::optional<std::string> stream_error(const AudioOutput& output);

// Closes the output, if there is one: `PlayOut` lets the device play the rest of the track and
// what it holds first. Waits END_PATIENCE at most for the device thread in all.
[[nodiscard]] AudioClosing close_audio(std::unique_ptr<AudioOutput> output,
                                       AudioOutput::Ending ending);

} // namespace termdemo
