#include "app/frame_loop.hpp"

#include "engine/buffer.hpp"
#include "music/score.hpp"
#include "platform/events.hpp"
#include "platform/session_signals.hpp"

#include <cerrno>
#include <ctime>
#include <variant>

namespace termdemo {

namespace {

using std::chrono::nanoseconds;

// Sleeps for `duration` on the monotonic clock, going back to sleep for what is left when
// a signal (a window change) wakes it early.
void sleep_for(nanoseconds duration) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec left{static_cast<time_t>(whole.count()),
                  static_cast<long>((duration - whole).count())};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

// The rest of the frame's time: FRAME_TIME minus what the frame took, if it took no more.
void pace(Instant frame_start) {
    const nanoseconds taken = Monotonic::now() - frame_start;
    if (taken <= FRAME_TIME) sleep_for(FRAME_TIME - taken);
}

// Moves the clock so that the elapsed time is the seek target from now on, and asks the
// audio to jump there too. Only the first refusal of the audio leaves a warning.
void seek(DemoClock& clock, std::size_t scene, AudioOutput* audio,
          std::optional<std::string>& warning) {
    const nanoseconds target = seek_target(SCENE_STARTS[scene]);
    clock.jump_to(target);
    if (audio == nullptr) return;
    if (const std::optional<std::string> refusal = seek_audio(*audio, target)) {
        if (!warning) warning = seek_warning(*refusal);
    }
}

} // namespace

std::string seek_warning(std::string_view refusal) {
    return "warning: audio seek unsupported (" + std::string(refusal) + "); visuals jumped.";
}

IoResult<RunOutcome> run_frame_loop(Terminal terminal, DemoClock& clock, nanoseconds length,
                                    std::unique_ptr<Renderer> renderer_taken,
                                    std::unique_ptr<DemoState> state_taken, AudioOutput* audio) {
    TerminalEvents events(terminal);
    // Released in reverse: the buffer first, then the state, then the renderer (which
    // writes out what it still holds).
    const std::unique_ptr<Renderer> renderer = std::move(renderer_taken);
    const std::unique_ptr<DemoState> state = std::move(state_taken);

    const IoResult<TerminalSize> initial_size = terminal_size(terminal.output);
    if (!initial_size.ok()) return initial_size.error();
    TerminalSize size = initial_size.value();
    CellBuffer buffer(size.cols, size.rows);
    std::optional<std::string> warning;
    bool redraw = false;
    const ClockPausedWhileStopped paused_while_stopped(clock);

    for (;;) {
        const Instant frame_start = Monotonic::now();
        const nanoseconds elapsed = clock.elapsed(Monotonic::now());
        if (elapsed >= length) return RunOutcome{std::move(warning), ExitReason::Finished};
        const float t = demo_time(elapsed);

        for (;;) {
            IoResult<std::optional<Event>> polled = events.next();
            if (!polled.ok()) return polled.error();
            const std::optional<Event>& event = polled.value();
            if (!event) break;
            if (const Resize* resize = std::get_if<Resize>(&*event)) {
                size = resize->size;
                redraw = true;
                continue;
            }
            const KeyCommand command = command_for(std::get<Key>(*event));
            if (command.action == KeyAction::Quit) {
                return RunOutcome{std::move(warning), ExitReason::Interrupted};
            }
            if (command.action == KeyAction::Seek) seek(clock, command.scene, audio, warning);
        }

        if (too_small(size)) return RunOutcome{std::move(warning), ExitReason::TooSmall};
        // Every size change is drawn in full, even one that ends at the size it began
        // with: the terminal may have cleared or reflowed cells on the way.
        if (redraw) {
            if (size.cols != buffer.width() || size.rows != buffer.height()) {
                buffer.resize(size.cols, size.rows);
            }
            renderer->drop_previous();
            redraw = false;
        }
        draw_demo_frame(*state, buffer, t);
        if (const std::error_code error = renderer->render(buffer)) return error;
        pace(frame_start);
    }
}

} // namespace termdemo
