/*
 * Runs one measurement of the demo's sound-to-picture offset. measure brings up a sound stack,
 * starts its recorder and a machine-stall watch, and launches the demo in a pseudo-terminal with
 * the stack's environment. watch then drains the terminal until a near-white frame marks the
 * second scene's flash; the frame's arrival, moved back by how far the flash had already faded,
 * gives the picture's instant, and analyse finds when the same beat was heard. The calls keep a
 * fixed order so the recording covers the whole run: recorder, start_demo, watch, the optional
 * wait_for_the_end, stop_demo and recorder->stop. The sound's gaps are then checked against the
 * machine's stalls, and those left unexplained are written out in demo time.
 */
#include "av_offset/offset_run.hpp"

#include "av_offset/heard_beat.hpp"
#include "sound_lab/machine_stalls.hpp"
#include "sound_lab/track_runs.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace termdemo {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using test::SoundRecorder;
using test::SoundStack;

namespace {

// Demo time of the flash in seconds, the instant FLASH_SAMPLE marks in the track; measure
// subtracts it from the picture's instant to find demo time zero.
constexpr double FLASH_TIME = 13.714285850524902; // the second scene's start, beat 32
// The same instant as a sample index of the track, handed to analyse as the beat to find in the
// recording.
constexpr std::size_t FLASH_SAMPLE = 604'800;     // beat 32 of the track
// Seconds the flash takes to fade from white; watch scales its fade estimate by it.
constexpr double FLASH_LENGTH = 0.6;
// watch makes the seek or the stop this long after the first bytes arrive, and only frames read
// after that moment can count as the flash.
constexpr auto ACTION_AT = 3s; // after the first frame

} // namespace

// The spelling used on the command line; a value outside the enum falls through the switch to the
// empty string.
const char* key(Situation situation) {
    switch (situation) {
    case Situation::start:
        return "start";
    case Situation::seek:
        return "seek";
    case Situation::stop:
        return "stop";
    case Situation::slow_start:
        return "slow-start";
    case Situation::whole_run:
        return "whole-run";
    }
    return "";
}

// The wording used in the table and in measure's error lines.
const char* name(Situation situation) {
    switch (situation) {
    case Situation::start:
        return "start";
    case Situation::seek:
        return "after a seek";
    case Situation::stop:
        return "after a 0.2 s stop";
    case Situation::slow_start:
        return "after a slow start";
    case Situation::whole_run:
        return "a whole run";
    }
    return "";
}

namespace {

// The darkest colour channel of the 24-bit colour codes in `bytes`, and how many there are.
struct Colours {
    // Starts at the top level so any parsed code lowers it; with no codes found it stays 255,
    // which the caller's count test rejects.
    int darkest = 255;
    std::size_t count = 0;
};

Colours colours_in(std::string_view bytes) {
    Colours colours;
    // Each ';2;' starts the r;g;b of a 24-bit SGR colour (38;2 or 48;2); the next search starts
    // past it, so every match is visited once.
    for (std::size_t at = bytes.find(";2;"); at != std::string_view::npos;
         at = bytes.find(";2;", at + 3)) {
        int r = 0, g = 0, b = 0;
        // Twelve characters cover the longest triple, as in 255;255;255m; a match not followed by
        // three numbers is skipped and not counted.
        if (std::sscanf(std::string(bytes.substr(at + 3, 12)).c_str(), "%d;%d;%d", &r, &g, &b) !=
            3) {
            continue;
        }
        // Only the lowest channel matters: a colour counts as near white only when all three
        // channels are high.
        const int darkest = std::min({r, g, b});
        colours.darkest = std::min(colours.darkest, darkest);
        ++colours.count;
    }
    return colours;
}

// The demo in a pseudo-terminal, its output drained and watched for the flash.
struct Demo {
    // The child's process id; master is the terminal end the parent reads from and writes to.
    pid_t pid = -1;
    int master = -1;
};

Demo start_demo(const std::string& program, const std::vector<std::string>& environment) {
    Demo demo;
    // An 84 x 20 cell terminal, so every run draws frames of the same size.
    winsize size{};
    size.ws_col = 84;
    size.ws_row = 20;
    demo.pid = ::forkpty(&demo.master, nullptr, nullptr, &size);
    // In the child, each 'NAME=value' entry overrides the inherited environment before the demo is
    // executed with no arguments; 127 is the exit status if execl returns.
    if (demo.pid == 0) {
        for (const std::string& entry : environment) {
            const std::size_t equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The parent gets the child's pid and master descriptor; the child never reaches this line.
    return demo;
}

// What watch saw of the flash: arrived and into together give the picture's instant, and acted_at
// is the start of the disturbed span.
struct Flash {
    steady_clock::time_point arrived;
    double into;                       // seconds into the flash at the frame
    steady_clock::time_point acted_at; // when the seek or the stop was made
};

// Drains the terminal until the flash of the second scene arrives, doing `action` once
// ACTION_AT after the first frame.
std::optional<Flash> watch(const Demo& demo, Situation situation) {
    // Set by the first read that returns bytes; the action time is measured from it.
    std::optional<steady_clock::time_point> first_frame;
    bool acted = false;
    steady_clock::time_point acted_at{};
    // Gives up after 30 s with no flash, and measure then reports that no flash was seen.
    const auto deadline = steady_clock::now() + 30s;
    char buffer[65536];
    while (steady_clock::now() < deadline) {
        // Waits at most 5 ms for output, so the action is still made close to ACTION_AT while the
        // terminal is quiet.
        pollfd fd{demo.master, POLLIN, 0};
        ::poll(&fd, 1, 5);
        const ssize_t got = ::read(demo.master, buffer, sizeof buffer);
        const steady_clock::time_point now = steady_clock::now();
        if (got > 0 && !first_frame) first_frame = now;
        // Runs once; for start, slow_start and whole_run it only records acted_at.
        if (first_frame && !acted && now - *first_frame >= ACTION_AT) {
            acted = true;
            acted_at = now;
            if (situation == Situation::seek) {
                const ssize_t ignored = ::write(demo.master, "1", 1);
                (void)ignored;
            }
            // The loop sleeps along with the stopped demo, so nothing is read for these 200 ms.
            if (situation == Situation::stop) {
                ::kill(demo.pid, SIGSTOP);
                std::this_thread::sleep_for(200ms);
                ::kill(demo.pid, SIGCONT);
            }
        }
        // Output read before the action is drained unexamined, so an earlier bright frame cannot
        // count.
        if (got <= 0 || !acted) continue;
        const Colours colours = colours_in(std::string_view(buffer, static_cast<std::size_t>(got)));
        // A frame under the flash's start: every colour near white.
        if (colours.count >= 50 && colours.darkest >= 200) {
            // Maps the darkest channel to how far the fade has got: darkest 229 gives strength
            // 229.5 / 255 = 0.9, square root 0.9487, and into 0.6 x 0.0513 = 0.031 s; the
            // threshold of 200 allows at most about 0.068 s.
            const double strength = (colours.darkest + 0.5) / 255.0;
            return Flash{now, FLASH_LENGTH * (1.0 - std::sqrt(strength)), acted_at};
        }
    }
    return std::nullopt;
}

// Drains the terminal until the demo ends by itself (the track's end), `limit` at most.
void wait_for_the_end(const Demo& demo, std::chrono::seconds limit) {
    // limit caps the wait; returning on the timeout leaves the demo for stop_demo to end.
    const auto deadline = steady_clock::now() + limit;
    char buffer[65536];
    while (steady_clock::now() < deadline) {
        pollfd fd{demo.master, POLLIN, 0};
        ::poll(&fd, 1, 50);
        // Output is drained first and waitpid is tried only when a read yields nothing, so the
        // demo is not held up writing into a full terminal.
        if (::read(demo.master, buffer, sizeof buffer) > 0) continue;
        if (::waitpid(demo.pid, nullptr, WNOHANG) == demo.pid) return;
    }
}

// How the offset wandered from `from` on: the median of each second's reads, the largest of
// them minus the smallest.
std::optional<double> wander_of(const test::SoundRecording& recording, const Track& track,
                                steady_clock::time_point from) {
    // The per-second reads are taken only when the recording runs at the track's rate; otherwise
    // no wander is given.
    if (recording.rate != static_cast<int>(SAMPLE_RATE)) return std::nullopt;
    const test::LocatedTrack located = test::locate_track(recording.samples, track);
    std::vector<nanoseconds> medians;
    // Whole one-second windows from `from` to the recording's end, and a window with no heard
    // offsets adds no median; medians of 40, 42 and 38 ms give a wander of 0.004 s.
    for (auto second = from; second < recording.time_of(recording.samples.size()); second += 1s) {
        const std::vector<nanoseconds> offsets =
            test::heard_offsets(recording, located, second, second + 1s);
        if (!offsets.empty()) medians.push_back(test::median(offsets));
    }
    if (medians.empty()) return std::nullopt;
    const auto [low, high] = std::minmax_element(medians.begin(), medians.end());
    return std::chrono::duration<double>(*high - *low).count();
}

void stop_demo(Demo& demo) {
    // Asks the demo to quit with q, then for up to 200 rounds of 10 ms (about 2 s) drains its
    // output while waiting for it to exit; afterwards the child is killed, reaped with a blocking
    // waitpid and its terminal closed in every case.
    const ssize_t ignored = ::write(demo.master, "q", 1);
    (void)ignored;
    char buffer[65536];
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(demo.pid, nullptr, WNOHANG) == demo.pid) break;
        while (::read(demo.master, buffer, sizeof buffer) > 0) {
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(demo.pid, SIGKILL);
    ::waitpid(demo.pid, nullptr, 0);
    ::close(demo.master);
}

} // namespace

std::optional<Outcome> measure(const std::string& program, const StackSetup& setup,
                               Situation situation, const Track& track) {
    // Built with the setup's server, rate and quantum; a non-empty failure() means the stack did
    // not come up.
    const SoundStack stack(setup.stack, setup.rate, TERMDEMO_PIPEWIRE_ALSA_DIR, setup.quantum);
    if (!stack.failure().empty()) {
        std::fprintf(stderr, "%s\n", stack.failure().c_str());
        return std::nullopt;
    }
    // Watches the machine from here to the end of the run; its stalls() are read only after the
    // recording stops.
    const test::MachineStallWatch machine;
    std::unique_ptr<SoundRecorder> recorder;
    // For slow_start nothing records during the idle 5 s; in the other situations the recorder
    // starts before the demo and gets up to 30 s to take in 3 s of samples (3 * SAMPLE_RATE), the
    // call's result discarded.
    if (situation == Situation::slow_start) {
        std::this_thread::sleep_for(5s); // no stream: the sink renders ahead
    } else {
        recorder = stack.record();
        (void)recorder->wait_for(3 * SAMPLE_RATE, 30s);
    }
    Demo demo = start_demo(program, stack.environment());
    // The slow-start recorder begins 1 s after the demo is launched.
    if (situation == Situation::slow_start) {
        std::this_thread::sleep_for(1s);
        recorder = stack.record();
    }
    // By this point the recorder is set in every situation; its failure ends the run with the
    // stack's logs.
    if (!recorder->failure().empty()) {
        std::fprintf(stderr, "%s\n%s", recorder->failure().c_str(), stack.logs().c_str());
        stop_demo(demo);
        return std::nullopt;
    }
    const std::optional<Flash> flash = watch(demo, situation);
    // Only whole_run plays on until the demo exits by itself, for up to 100 s, so its gaps cover
    // the whole track.
    if (situation == Situation::whole_run) wait_for_the_end(demo, 100s);
    // One more second of recording before the demo is stopped.
    std::this_thread::sleep_for(1s);
    stop_demo(demo);
    const test::SoundRecording recording = recorder->stop();
    // The recording was stopped before this check, so the recorder is never left running.
    if (!flash) {
        std::fprintf(stderr, "%s: no flash seen on the terminal\n", name(situation));
        return std::nullopt;
    }
    // The instant the flash's start was drawn: the arrival minus the seconds already faded, for
    // example 0.031 s earlier for a darkest channel of 229.
    const auto picture = flash->arrived - std::chrono::duration_cast<nanoseconds>(
                                              std::chrono::duration<double>(flash->into));
    // For seek and stop the span given to analyse runs from the action to 1.5 s after it;
    // otherwise it starts and ends at picture, so it is empty.
    const bool disturbed = situation == Situation::seek || situation == Situation::stop;
    const steady_clock::time_point disturbed_from = disturbed ? flash->acted_at : picture;
    const HeardRun heard = analyse(recording, track, FLASH_SAMPLE, picture, 500ms, disturbed_from,
                                   disturbed ? disturbed_from + 1500ms : picture);
    if (!heard.beat) {
        std::fprintf(stderr, "%s: the flash's beat was not heard\n", name(situation));
        return std::nullopt;
    }
    const std::vector<test::MachineStall> stalls = machine.stalls();
    // Shared by the unexplained listing and the count in Outcome so both apply the same test, with
    // the stream latency of the setup's rate and quantum.
    const auto at_stall = [&](const test::HeardGap& gap) {
        return test::explained_by_a_stall(
            stalls, gap, heard.gaps, test::stream_latency(setup.rate, setup.quantum), recording);
    };
    // Only a whole run measures wander, from 10 s before the flash, which is about demo time 3.714
    // s.
    const std::optional<double> wander = situation == Situation::whole_run
                                             ? wander_of(recording, track, picture - 10s)
                                             : std::nullopt;
    // Demo time zero on the steady clock: a gap 2 s after picture is printed as about 15.714 s.
    const steady_clock::time_point origin =
        picture -
        std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(FLASH_TIME));
    std::string unexplained;
    for (const test::HeardGap& gap : heard.gaps) {
        if (at_stall(gap)) continue;
        char line[96];
        std::snprintf(line, sizeof line, "  gap at %.3f s, skipped %.1f ms\n",
                      std::chrono::duration<double>(gap.at - origin).count(),
                      std::chrono::duration<double, std::milli>(gap.skip).count());
        unexplained += line;
    }
    // The stall list is added only when some gap is left unexplained.
    if (!unexplained.empty()) unexplained += test::describe(stalls, origin);
    // The offset is the heard beat minus picture, positive when the sound is late; gaps counts
    // every heard gap and gaps_at_stalls those at_stall explains.
    return Outcome{
        std::chrono::duration<double>(*heard.beat - picture).count(), wander, heard.gaps.size(),
        static_cast<std::size_t>(std::count_if(heard.gaps.begin(), heard.gaps.end(), at_stall)),
        unexplained};
}

} // namespace termdemo
