// termdemo-av-offset: measures how far the sound heard is from the picture, and how often the
// sound has gaps, through the sound stacks people have, in four situations:
//
//   start       a plain run
//   seek        key 1 pressed 3 s into the run (the demo starts again from 0)
//   stop        the process stopped for 0.2 s (SIGSTOP, SIGCONT) 3 s into the run
//   slow start  the sound server idled 5 s before the run, so its sink had built up latency
//   whole run   a plain run played to its end (about 100 s; only when asked for), its gaps
//               counted over all of it, and how far the offset wandered after the first 4 s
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
// how many of them the whole machine's stalls explain (a thread of the highest priority woke
// 10 ms or more late near the gap, and the gap skipped no more than the time the sink lost and
// 20 ms; see explained_by_a_stall): a sound server that cannot run misses its cycle whatever
// its clients do.
#include "av_offset/offset_run.hpp"
#include "music/synth.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace termdemo {
namespace {

using test::Stack;

constexpr StackSetup SETUPS[] = {
    {Stack::pulseaudio, 44'100, 0, "pulseaudio"},
    {Stack::pipewire_plugin, 44'100, 0, "pipewire-plugin"},
    {Stack::pipewire_pulse, 44'100, 0, "pipewire-pulse"},
    {Stack::pipewire_plugin, 48'000, 0, "pipewire-48k"},
    {Stack::pipewire_plugin, 44'100, 2048, "plugin-q2048"},
    {Stack::pipewire_pulse, 44'100, 2048, "pulse-q2048"},
    {Stack::pipewire_plugin, 44'100, 8192, "plugin-q8192"},
    {Stack::pipewire_pulse, 44'100, 8192, "pulse-q8192"},
};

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
    "  --situations LIST  comma-separated, from start, seek, stop, slow-start (default\n"
    "                  these four), and whole-run: a run played to its end, its gaps\n"
    "                  counted over all of it and the offset's wander printed per run\n"
    "  --program PATH  the demo to measure (default the one built with this tool)\n"
    "  --help          this text\n";

} // namespace
} // namespace termdemo

int main(int argc, char** argv) {
    using namespace termdemo;
    int runs = 3;
    std::string program = TERMDEMO_BINARY;
    std::string stacks;
    for (const StackSetup& setup : SETUPS)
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
        const bool known =
            std::any_of(std::begin(SETUPS), std::end(SETUPS),
                        [&](const StackSetup& setup) { return label == setup.label; });
        if (!known) {
            std::fprintf(stderr, "termdemo-av-offset: unknown stack %s\n%s", label.c_str(), USAGE);
            return 2;
        }
    }
    const SharedTrack track = render_track();
    std::printf("%-16s %-20s %12s %12s  runs  gaps  at a stall\n", "", "", "median (ms)",
                "spread (ms)");
    for (const StackSetup& setup : SETUPS) {
        if (stacks.find("," + std::string(setup.label) + ",") == std::string::npos) continue;
        for (const Situation situation : {Situation::start, Situation::seek, Situation::stop,
                                          Situation::slow_start, Situation::whole_run}) {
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
                    std::fprintf(stderr, "%s, %s, run %d: %.1f ms, %zu gaps (%zu at a stall)",
                                 setup.label, name(situation), run + 1, offsets.back(),
                                 outcome->gaps, outcome->gaps_at_stalls);
                    if (outcome->wander) {
                        std::fprintf(stderr, ", wandered %.1f ms", *outcome->wander * 1000.0);
                    }
                    std::fputc('\n', stderr);
                    std::fputs(outcome->unexplained.c_str(), stderr);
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
