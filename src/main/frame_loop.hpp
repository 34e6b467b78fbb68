// The frame loop: once per frame it reads the clock, drains the keys and size changes,
// keeps the cell buffer as large as the terminal, draws the frame for the demo time, has
// the renderer write it, and sleeps for the rest of the frame's time.
//
// Time comes from the monotonic clock alone; the audio is never asked where it is. A seek
// moves the clock's start instant and asks the audio to jump to the same time.
#pragma once

#include "audio/output.hpp"
#include "engine/renderer.hpp"
#include "main/io_result.hpp"
#include "main/terminal.hpp"
#include "scenes/timeline.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace termdemo {

// CLOCK_MONOTONIC as a std::chrono clock.
struct MonotonicClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonotonicClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

using Instant = MonotonicClock::time_point;

inline constexpr std::uint16_t MIN_COLS = 84;
inline constexpr std::uint16_t MIN_ROWS = 20;

// 216 beats at 140 beats per minute, as the demo stores it.
inline constexpr std::chrono::nanoseconds DEMO_LENGTH =
    std::chrono::seconds(92) + std::chrono::nanoseconds(571426392);

// The shortest frame period: 60 frames per second.
inline constexpr std::chrono::nanoseconds FRAME_TIME{16666667};

enum class ExitReason : std::uint8_t {
    Finished = 0,    // the demo time reached the demo length
    Interrupted = 1, // the viewer pressed a quit key
    TooSmall = 2,    // the terminal became smaller than MIN_COLS x MIN_ROWS during the run
};

struct RunOutcome {
    std::optional<std::string> warning; // printed after the terminal is restored
    ExitReason reason = ExitReason::Finished;
};

// The line printed for the way the run ended, without its line feed; empty for Finished.
[[nodiscard]] std::string_view exit_message(ExitReason reason);

[[nodiscard]] constexpr bool too_small(TerminalSize size) {
    return size.cols < MIN_COLS || size.rows < MIN_ROWS;
}

// The demo time of an elapsed time, in binary32: whole seconds plus nanoseconds / 1e9.
[[nodiscard]] float demo_time(std::chrono::nanoseconds elapsed);

// The duration a seek key jumps to: the whole seconds of `seconds`, and its fraction
// rounded to the nearest nanosecond.
[[nodiscard]] std::chrono::nanoseconds seek_target(float seconds);

// Runs the demo from `start` until `length` has elapsed, the viewer quits, the terminal
// becomes too small, or an I/O error. Releases the cell buffer, then `state`, then
// `renderer` before it returns. `audio` is absent in a visual-only run.
[[nodiscard]] IoResult<RunOutcome> run_frames(Instant start, std::chrono::nanoseconds length,
                                              std::unique_ptr<Renderer> renderer,
                                              std::unique_ptr<DemoState> state, AudioOutput* audio);

} // namespace termdemo
