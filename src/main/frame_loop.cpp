#include "main/frame_loop.hpp"

#include "audio/clock.hpp"
#include "engine/buffer.hpp"
#include "engine/numeric.hpp"
#include "main/events.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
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
    const nanoseconds taken = MonotonicClock::now() - frame_start;
    if (taken <= FRAME_TIME) sleep_for(FRAME_TIME - taken);
}

// Moves `start` so that the elapsed time is the seek target from now on, and asks the
// audio to jump there too. Only the first refusal of the audio leaves a warning.
void seek(Instant& start, std::size_t scene, AudioOutput* audio,
          std::optional<std::string>& warning) {
    const nanoseconds target = seek_target(SCENE_STARTS[scene]);
    const Instant now = MonotonicClock::now();
    nanoseconds::rep moved;
    if (__builtin_sub_overflow(now.time_since_epoch().count(), target.count(), &moved)) {
        start = MonotonicClock::now(); // the target cannot be expressed: start again at 0
    } else {
        start = Instant(nanoseconds(moved));
    }
    if (audio == nullptr) return;
    if (const std::optional<std::string> refusal = seek_audio(*audio, target)) {
        if (!warning) {
            warning = "warning: audio seek unsupported (" + *refusal + "); visuals jumped.";
        }
    }
}

} // namespace

MonotonicClock::time_point MonotonicClock::now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec));
}

std::string_view exit_message(ExitReason reason) {
    switch (reason) {
    case ExitReason::Finished:
        return {};
    case ExitReason::Interrupted:
        return "interrupted \u2014 terminal restored.";
    case ExitReason::TooSmall:
        return "terminal became too small mid-run \u2014 exited cleanly.";
    }
    return {};
}

float demo_time(nanoseconds elapsed) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const nanoseconds fraction = elapsed - whole;
    return static_cast<float>(whole.count()) + static_cast<float>(fraction.count()) / 1000000000.0f;
}

nanoseconds seek_target(float seconds) {
    if (!(seconds > 0.0f)) return nanoseconds(0);
    const double value = static_cast<double>(seconds);
    const double whole = std::trunc(value);
    const double fraction = std::round((value - whole) * 1000000000.0);
    return std::chrono::seconds(saturating_cast<std::int64_t>(whole)) +
           nanoseconds(static_cast<std::int64_t>(fraction));
}

IoResult<RunOutcome> run_frames(Instant start, nanoseconds length,
                                std::unique_ptr<Renderer> renderer_taken,
                                std::unique_ptr<DemoState> state_taken, AudioOutput* audio) {
    TerminalEvents events;
    // Released in reverse: the buffer first, then the state, then the renderer (which
    // writes out what it still holds).
    const std::unique_ptr<Renderer> renderer = std::move(renderer_taken);
    const std::unique_ptr<DemoState> state = std::move(state_taken);

    const IoResult<TerminalSize> initial_size = terminal_size(STDOUT_FILENO);
    if (!initial_size.ok()) return initial_size.error();
    TerminalSize size = initial_size.value();
    CellBuffer buffer(size.cols, size.rows);
    std::optional<std::string> warning;

    for (;;) {
        const Instant frame_start = MonotonicClock::now();
        const nanoseconds elapsed = std::max(MonotonicClock::now() - start, nanoseconds(0));
        if (elapsed >= length) return RunOutcome{std::move(warning), ExitReason::Finished};
        const float t = demo_time(elapsed);

        for (;;) {
            IoResult<std::optional<Event>> polled = events.next();
            if (!polled.ok()) return polled.error();
            const std::optional<Event>& event = polled.value();
            if (!event) break;
            if (const Resize* resize = std::get_if<Resize>(&*event)) {
                size = resize->size;
                continue;
            }
            const KeyCommand command = command_for(std::get<Key>(*event));
            if (command.action == KeyAction::Quit) {
                return RunOutcome{std::move(warning), ExitReason::Interrupted};
            }
            if (command.action == KeyAction::Seek) seek(start, command.scene, audio, warning);
        }

        if (too_small(size)) return RunOutcome{std::move(warning), ExitReason::TooSmall};
        if (size.cols != buffer.width() || size.rows != buffer.height()) {
            buffer.resize(size.cols, size.rows);
            renderer->drop_previous();
        }
        buffer.clear();
        const SyncValues sync = sync_values(t);
        draw_frame(*state, buffer, sync, t);
        if (const std::error_code error = renderer->render(buffer)) return error;
        pace(frame_start);
    }
}

} // namespace termdemo
