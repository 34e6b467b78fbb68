// termdemo-av-offset: measures how far the sound heard is from the picture, and how often the
// sound has gaps, through the sound stacks people have, in four situations:
//
//   start       a plain run
//   seek        key 1 pressed 3 s into the run (the demo starts again from 0)
//   stop        the process stopped for 0.2 s (SIGSTOP, SIGCONT) 3 s into the run
//   slow start  the sound server idled 5 s before the run, so its sink had built up latency
//
// Each run starts a private server of the stack with a float32 null sink, records the sink's
// monitor with the time of every read, and runs the demo in a pseudo-terminal. The picture's
// anchor is the white flash of the second scene, at demo time 13.714286 s: the first frame
// that shows it is timed as it arrives on the terminal, and how far into the flash it was
// drawn is read from its colours (the flash fades from white, so its darkest channel tells).
// The sound's anchor is the track's sample 604,800 (the same beat) as the sink played it:
// found bit for bit when the graph runs at the track's rate, by correlation within 0.5 s of
// the picture's flash when it resamples (PipeWire at its default 48 kHz). The offset is sound
// minus picture: positive when the sound is late. A gap is a place after the first second
// where the recording leaves the track's sequence (a silence or a skip; only silences when
// resampled), other than within 1.5 s of the seek or the stop. Per stack and situation it
// prints the median of the runs, their spread (largest minus smallest), the gaps in all, and
// how many of them were heard where the whole machine had stalled (a thread of the highest
// priority woke 10 ms or more late, from 0.25 s after to 1.5 s before the gap): a sound
// server that cannot run misses its cycle whatever its clients do.
#include "av_offset/heard_beat.hpp"
#include "music/synth.hpp"
#include "sound_lab/machine_stalls.hpp"
#include "sound_lab/sound_stack.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using test::SoundRecorder;
using test::SoundStack;
using test::Stack;

constexpr double FLASH_TIME = 13.714285850524902; // the second scene's start, beat 32
constexpr std::size_t FLASH_SAMPLE = 604'800;     // beat 32 of the track
constexpr double FLASH_LENGTH = 0.6;
constexpr auto ACTION_AT = 3s; // after the first frame

enum class Situation { start, seek, stop, slow_start };

// The name on the command line.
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
    }
    return "";
}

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
    }
    return "";
}

// The darkest colour channel of the 24-bit colour codes in `bytes`, and how many there are.
struct Colours {
    int darkest = 255;
    std::size_t count = 0;
};

Colours colours_in(std::string_view bytes) {
    Colours colours;
    for (std::size_t at = bytes.find(";2;"); at != std::string_view::npos;
         at = bytes.find(";2;", at + 3)) {
        int r = 0, g = 0, b = 0;
        if (std::sscanf(std::string(bytes.substr(at + 3, 12)).c_str(), "%d;%d;%d", &r, &g, &b) !=
            3) {
            continue;
        }
        const int darkest = std::min({r, g, b});
        colours.darkest = std::min(colours.darkest, darkest);
        ++colours.count;
    }
    return colours;
}

// The demo in a pseudo-terminal, its output drained and watched for the flash.
struct Demo {
    pid_t pid = -1;
    int master = -1;
};

Demo start_demo(const std::string& program, const std::vector<std::string>& environment) {
    Demo demo;
    winsize size{};
    size.ws_col = 84;
    size.ws_row = 20;
    demo.pid = ::forkpty(&demo.master, nullptr, nullptr, &size);
    if (demo.pid == 0) {
        for (const std::string& entry : environment) {
            const std::size_t equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return demo;
}

struct Flash {
    steady_clock::time_point arrived;
    double into;                       // seconds into the flash at the frame
    steady_clock::time_point acted_at; // when the seek or the stop was made
};

// Drains the terminal until the flash of the second scene arrives, doing `action` once
// ACTION_AT after the first frame.
std::optional<Flash> watch(const Demo& demo, Situation situation) {
    std::optional<steady_clock::time_point> first_frame;
    bool acted = false;
    steady_clock::time_point acted_at{};
    const auto deadline = steady_clock::now() + 30s;
    char buffer[65536];
    while (steady_clock::now() < deadline) {
        pollfd fd{demo.master, POLLIN, 0};
        ::poll(&fd, 1, 5);
        const ssize_t got = ::read(demo.master, buffer, sizeof buffer);
        const steady_clock::time_point now = steady_clock::now();
        if (got > 0 && !first_frame) first_frame = now;
        if (first_frame && !acted && now - *first_frame >= ACTION_AT) {
            acted = true;
            acted_at = now;
            if (situation == Situation::seek) {
                const ssize_t ignored = ::write(demo.master, "1", 1);
                (void)ignored;
            }
            if (situation == Situation::stop) {
                ::kill(demo.pid, SIGSTOP);
                std::this_thread::sleep_for(200ms);
                ::kill(demo.pid, SIGCONT);
            }
        }
        if (got <= 0 || !acted) continue;
        const Colours colours = colours_in(std::string_view(buffer, static_cast<std::size_t>(got)));
        // A frame under the flash's start: every colour near white.
        if (colours.count >= 50 && colours.darkest >= 200) {
            const double strength = (colours.darkest + 0.5) / 255.0;
            return Flash{now, FLASH_LENGTH * (1.0 - std::sqrt(strength)), acted_at};
        }
    }
    return std::nullopt;
}

void stop_demo(Demo& demo) {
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

// A stack as measured: its server, the rate and forced quantum of its graph (0: the
// server's choice), and the name in the table.
struct Setup {
    Stack stack;
    int rate;
    int quantum;
    const char* label;
};

constexpr Setup SETUPS[] = {
    {Stack::pulseaudio, 44'100, 0, "pulseaudio"},
    {Stack::pipewire_plugin, 44'100, 0, "pipewire-plugin"},
    {Stack::pipewire_pulse, 44'100, 0, "pipewire-pulse"},
    {Stack::pipewire_plugin, 48'000, 0, "pipewire-48k"},
    {Stack::pipewire_plugin, 44'100, 2048, "plugin-q2048"},
    {Stack::pipewire_pulse, 44'100, 2048, "pulse-q2048"},
    {Stack::pipewire_plugin, 44'100, 8192, "plugin-q8192"},
    {Stack::pipewire_pulse, 44'100, 8192, "pulse-q8192"},
};

struct Outcome {
    double offset; // seconds
    std::size_t gaps;
    std::size_t gaps_at_stalls; // of them, heard where the whole machine had stalled
};

// One run: the offset and the gaps, or nothing (after a line on standard error).
std::optional<Outcome> measure(const std::string& program, const Setup& setup, Situation situation,
                               const Track& track) {
    const SoundStack stack(setup.stack, setup.rate, TERMDEMO_PIPEWIRE_ALSA_DIR, setup.quantum);
    if (!stack.failure().empty()) {
        std::fprintf(stderr, "%s\n", stack.failure().c_str());
        return std::nullopt;
    }
    const test::MachineStallWatch machine;
    std::unique_ptr<SoundRecorder> recorder;
    if (situation == Situation::slow_start) {
        std::this_thread::sleep_for(5s); // no stream: the sink renders ahead
    } else {
        recorder = stack.record();
        (void)recorder->wait_for(3 * SAMPLE_RATE, 30s);
    }
    Demo demo = start_demo(program, stack.environment());
    if (situation == Situation::slow_start) {
        std::this_thread::sleep_for(1s);
        recorder = stack.record();
    }
    if (!recorder->failure().empty()) {
        std::fprintf(stderr, "%s\n%s", recorder->failure().c_str(), stack.logs().c_str());
        stop_demo(demo);
        return std::nullopt;
    }
    const std::optional<Flash> flash = watch(demo, situation);
    std::this_thread::sleep_for(1s);
    stop_demo(demo);
    const test::SoundRecording recording = recorder->stop();
    if (!flash) {
        std::fprintf(stderr, "%s: no flash seen on the terminal\n", name(situation));
        return std::nullopt;
    }
    const auto picture = flash->arrived - std::chrono::duration_cast<nanoseconds>(
                                              std::chrono::duration<double>(flash->into));
    const bool disturbed = situation == Situation::seek || situation == Situation::stop;
    const steady_clock::time_point disturbed_from = disturbed ? flash->acted_at : picture;
    const HeardRun heard = analyse(recording, track, FLASH_SAMPLE, picture, 500ms, disturbed_from,
                                   disturbed ? disturbed_from + 1500ms : picture);
    if (!heard.beat) {
        std::fprintf(stderr, "%s: the flash's beat was not heard\n", name(situation));
        return std::nullopt;
    }
    const std::vector<test::MachineStall> stalls = machine.stalls();
    const auto at_stall = [&](steady_clock::time_point gap) {
        return test::heard_at_a_stall(stalls, gap);
    };
    return Outcome{
        std::chrono::duration<double>(*heard.beat - picture).count(), heard.gaps.size(),
        static_cast<std::size_t>(std::count_if(heard.gaps.begin(), heard.gaps.end(), at_stall))};
}

constexpr const char* USAGE =
    "usage: termdemo-av-offset [--runs N] [--stacks LIST] [--situations LIST] [--program PATH]\n"
    "\n"
    "Measures the offset of the sound heard from the picture (positive: the sound is late)\n"
    "and counts the gaps in the sound, through private sound servers, at the start of a\n"
    "run, after a seek, after a 0.2 s stop and after a slow start. Each run takes about\n"
    "20 s: all stacks and situations with 3 runs each take about 32 minutes. Gaps heard\n"
    "where the whole machine had stalled for 10 ms or more are counted apart.\n"
    "\n"
    "  --runs N        runs per stack and situation (default 3)\n"
    "  --stacks LIST   comma-separated, from pulseaudio, pipewire-plugin, pipewire-pulse,\n"
    "                  pipewire-48k (PipeWire's plugin at 48 kHz), and PipeWire with its\n"
    "                  quantum forced to 2048 or 8192 frames through its own plugin or\n"
    "                  pipewire-pulse: plugin-q2048, pulse-q2048, plugin-q8192,\n"
    "                  pulse-q8192 (default all)\n"
    "  --situations LIST  comma-separated, from start, seek, stop, slow-start (default all)\n"
    "  --program PATH  the demo to measure (default the one built with this tool)\n"
    "  --help          this text\n";

} // namespace
} // namespace termdemo

int main(int argc, char** argv) {
    using namespace termdemo;
    int runs = 3;
    std::string program = TERMDEMO_BINARY;
    std::string stacks;
    for (const Setup& setup : SETUPS)
        stacks += std::string(",") + setup.label;
    std::string situations = ",start,seek,stop,slow-start,";
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        const bool takes_value = option == "--runs" || option == "--program" ||
                                 option == "--stacks" || option == "--situations";
        if (!takes_value || i + 1 == argc) {
            std::fprintf(stderr, "termdemo-av-offset: %s %.*s\n%s",
                         takes_value ? "missing value for" : "unknown option",
                         static_cast<int>(option.size()), option.data(), USAGE);
            return 2;
        }
        const char* value = argv[++i];
        if (option == "--runs") runs = std::max(1, std::atoi(value));
        if (option == "--program") program = value;
        if (option == "--stacks") stacks = "," + std::string(value) + ",";
        if (option == "--situations") situations = "," + std::string(value) + ",";
    }
    if (stacks.back() != ',') stacks += ",";
    for (std::size_t at = 1; at < stacks.size(); at = stacks.find(',', at) + 1) {
        const std::string label = stacks.substr(at, stacks.find(',', at) - at);
        const bool known = std::any_of(std::begin(SETUPS), std::end(SETUPS),
                                       [&](const Setup& setup) { return label == setup.label; });
        if (!known) {
            std::fprintf(stderr, "termdemo-av-offset: unknown stack %s\n%s", label.c_str(), USAGE);
            return 2;
        }
    }
    const SharedTrack track = render_track();
    std::printf("%-16s %-20s %12s %12s  runs  gaps  at a stall\n", "", "", "median (ms)",
                "spread (ms)");
    for (const Setup& setup : SETUPS) {
        if (stacks.find("," + std::string(setup.label) + ",") == std::string::npos) continue;
        for (const Situation situation :
             {Situation::start, Situation::seek, Situation::stop, Situation::slow_start}) {
            if (situations.find("," + std::string(key(situation)) + ",") == std::string::npos) {
                continue;
            }
            std::vector<double> offsets;
            std::size_t gaps = 0;
            std::size_t gaps_at_stalls = 0;
            for (int run = 0; run < runs; ++run) {
                if (const std::optional<Outcome> outcome =
                        measure(program, setup, situation, *track)) {
                    offsets.push_back(outcome->offset * 1000.0);
                    gaps += outcome->gaps;
                    gaps_at_stalls += outcome->gaps_at_stalls;
                    std::fprintf(stderr, "%s, %s, run %d: %.1f ms, %zu gaps (%zu at a stall)\n",
                                 setup.label, name(situation), run + 1, offsets.back(),
                                 outcome->gaps, outcome->gaps_at_stalls);
                }
            }
            if (offsets.empty()) {
                std::printf("%-16s %-20s %12s %12s  0     -     -\n", setup.label, name(situation),
                            "-", "-");
                continue;
            }
            std::sort(offsets.begin(), offsets.end());
            std::printf("%-16s %-20s %12.1f %12.1f  %-4zu  %-4zu  %zu\n", setup.label,
                        name(situation), offsets[offsets.size() / 2],
                        offsets.back() - offsets.front(), offsets.size(), gaps, gaps_at_stalls);
            std::fflush(stdout);
        }
    }
}
