// The frame loop: once per frame it reads the clock, drains the keys and size changes,
// keeps the cell buffer as large as the terminal, draws the frame for the demo time, has
// the renderer write it, and sleeps for the rest of the frame's time.
//
// The picture's time is the demo clock's. A seek moves the clock and asks the audio to
// jump to the same time.
#pragma once

#include "app/run_outcome.hpp"
#include "audio/output.hpp"
#include "engine/renderer.hpp"
#include "platform/demo_clock.hpp"
#include "platform/io_result.hpp"
#include "platform/terminal.hpp"
#include "scenes/timeline.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace termdemo {

// The shortest frame period: 60 frames per second.
inline constexpr std::chrono::nanoseconds FRAME_TIME{16666667};

// Runs the demo on `terminal` until `clock` has reached `length`, the viewer quits, the
// terminal becomes too small, or an I/O error. Releases the cell buffer, then `state`, then
// `renderer` before it returns. `audio` is absent in a visual-only run.
[[nodiscard]] IoResult<RunOutcome> run_frame_loop(Terminal terminal, DemoClock& clock,
                                                  std::chrono::nanoseconds length,
                                                  std::unique_ptr<Renderer> renderer,
                                                  std::unique_ptr<DemoState> state,
                                                  AudioOutput* audio);

// The warning kept for after the run when the audio refused a seek (the first refusal).
[[nodiscard]] std::string seek_warning(std::string_view refusal);

} // namespace termdemo
