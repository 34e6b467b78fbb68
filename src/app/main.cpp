// Entry point: sets the run up, hands it to the frame loop, tears it down, reports.
//
// Exit status 0 after a finished, interrupted or too-small run and after the start-up
// refusal; 1 after an I/O error; 101 after an internal error. Arguments are ignored.
#include "app/frame_loop.hpp"
#include "audio/output.hpp"
#include "core/song_length.hpp"
#include "engine/renderer.hpp"
#include "music/synth.hpp"
#include "platform/internal_error.hpp"
#include "platform/session.hpp"
#include "platform/terminal.hpp"
#include "scenes/timeline.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace termdemo {
namespace {

constexpr int IO_ERROR_STATUS = 1;

void print_line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

int report_io_error(std::error_code error) {
    print_line("error: " + error.message());
    return IO_ERROR_STATUS;
}

// Stops the sound: a finished run first hears the end of the track, any other stops at once.
// Never waits long for the device; what it has to say is printed once the terminal is back.
AudioClosing close_sound(std::unique_ptr<AudioOutput> audio, const IoResult<RunOutcome>& result) {
    const bool finished = result.ok() && result.value().reason == ExitReason::Finished;
    return close_audio(std::move(audio),
                       finished ? AudioOutput::Ending::PlayOut : AudioOutput::Ending::Stop);
}

int run_demo() {
    SharedTrack track = render_track();

    const Terminal terminal{};
    const IoResult<TerminalSize> size = terminal_size(terminal.output);
    if (!size.ok()) return report_io_error(size.error());
    if (too_small(size.value())) {
        std::fprintf(stderr,
                     "Terminal too small: need at least %ux%u cells, got %ux%u. Resize and try "
                     "again.\n",
                     unsigned{MIN_COLS}, unsigned{MIN_ROWS}, unsigned{size.value().cols},
                     unsigned{size.value().rows});
        return 0;
    }

    IoResult<TerminalGuard> session = enter(terminal);
    if (!session.ok()) return report_io_error(session.error());
    TerminalGuard& guard = session.value();

    DemoClock clock(Monotonic::now());
    std::unique_ptr<AudioOutput> audio = open_audio(track, clock);
    // Each frame bracketed for synchronized output: shown whole where the terminal can.
    auto renderer = std::make_unique<Renderer>(guard.frame_output(), FrameBrackets::synchronized);
    auto state = std::make_unique<DemoState>();
    IoResult<RunOutcome> result = run_frame_loop(terminal, clock, DEMO_LENGTH, std::move(renderer),
                                                 std::move(state), audio.get());

    const AudioClosing sound = close_sound(std::move(audio), result);
    guard.restore();
    track.reset();

    for (const std::string& line : sound.lines)
        print_line(line);
    if (!result.ok()) return report_io_error(result.error());
    const RunOutcome& outcome = result.value();
    if (outcome.warning) {
        print_line(*outcome.warning);
    } else if (sound.late_seek_refusal) {
        print_line(seek_warning(*sound.late_seek_refusal));
    }
    const std::string_view message = exit_message(outcome.reason);
    if (!message.empty()) print_line(std::string(message));
    return 0;
}

} // namespace
} // namespace termdemo

int main() {
    termdemo::install_restore_hook();
    // A write to a closed output comes back as an error (EPIPE) instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    const int status = termdemo::exit_status_of(termdemo::run_demo);
    // The sound's thread may have been left behind, stuck in the sound library (a wedged
    // server), on any way out, an internal error's included: nothing may wait for it or tear
    // down what it may still use. What is printed is flushed, and the process ends at once.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
