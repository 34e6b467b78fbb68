// termdemo-tear-count: counts torn screenshots of the demo in a real terminal.
//
// It stands between the demo and the terminal: `relay` runs inside the terminal and runs the
// demo in a pseudo-terminal of its own, passing on and recording every byte with the moment
// the terminal took it, while a thread takes screenshots of the terminal's window. `replay`
// writes such a recording to a terminal again at its pace, and can tear frames on purpose
// (the first part of frame k, held on the screen over frame k-1) as the count's positive
// control. `count` decodes the recorded stream and says how many screenshots show no one
// frame that was sent. tools/measure-tearing.sh runs the whole measurement under Xvfb.
#include "tear_count/recording.hpp"
#include "tear_count/relay.hpp"
#include "tear_count/tear_count.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* USAGE =
    "usage: termdemo-tear-count relay RECORDING [options] -- PROGRAM [ARGUMENT...]\n"
    "       termdemo-tear-count replay SOURCE RECORDING [options]\n"
    "       termdemo-tear-count count RECORDING [--tolerance T] [--window K] [--dump I PREFIX]\n"
    "\n"
    "relay and replay run inside the terminal to measure, on an X display; they take a\n"
    "screenshot of the terminal's window (WINDOWID) every --every ms, --shots at most.\n"
    "  relay:  --scene KEY (typed 1 s after the program starts, default 2, the plasma),\n"
    "          --seconds S (from the key to the quit key q, default 27: plasma and tunnel)\n"
    "  replay: --tear-every N (tear every N-th frame on purpose, default 0: none),\n"
    "          --pause-every N (hold every N-th frame whole instead, default 0),\n"
    "          --hold MS (how long a frame is held, default 400)\n"
    "  count:  --tolerance T (per colour channel, default 2), --window K (the latest K\n"
    "          frames taken in full, default 120), --dump I PREFIX (shot I and the frame\n"
    "          nearest to it as PREFIX-shot.ppm and PREFIX-frame.ppm)\n";

// Prints the usage to standard error and returns 2. Argument errors that throw, such as a
// non-numeric value, return 1 from main instead.
int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

int count_command(const std::vector<std::string_view>& args) {
    termdemo::CountOptions options;
    std::string path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option name with nothing after it falls through to the branch that takes it as the
        // path, or to usage if the path is already set.
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--tolerance" && has_value) {
            // std::stoi and std::stoul throw on text that is not a number; main's handler prints
            // the message and returns 1.
            options.tolerance = std::stoi(std::string(args[++i]));
        } else if (args[i] == "--window" && has_value) {
            options.window = std::stoul(std::string(args[++i]));
        } else if (args[i] == "--dump" && i + 2 < args.size()) {
            options.dump_shot = std::stoul(std::string(args[++i]));
            options.dump_prefix = args[++i];
        } else if (path.empty()) {
            // The first argument that is not an option is the recording; any second one is
            // rejected.
            path = args[i];
        } else {
            return usage();
        }
    }
    if (path.empty()) return usage();
    // read_recording throws when the file is missing, truncated or not a recording, and main
    // reports the error.
    const termdemo::TearCount count = termdemo::count_torn(termdemo::read_recording(path), options);
    const auto share = [](std::size_t part, std::size_t whole) {
        // Returns a percentage, or 0 when the whole is 0, so an empty recording prints 0.0 instead
        // of dividing by zero; 13 torn of 260 shots prints 5.0 %.
        return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    };
    std::printf("%s: %zu frames, %zu screenshots, %zu torn (%.1f %%), %zu of them with a row "
                "that no frame has\n",
                path.c_str(), count.frames, count.shots, count.torn, share(count.torn, count.shots),
                count.torn_with_a_row_of_no_frame);
    // The paused and held lines are printed only when some screenshots fell in such spans.
    if (count.paused_shots > 0) {
        std::printf("  while a whole frame was held: %zu screenshots, %zu torn (%.1f %%)\n",
                    count.paused_shots, count.paused_torn,
                    share(count.paused_torn, count.paused_shots));
    }
    if (count.held_shots > 0) {
        std::printf("  while a torn frame was held: %zu screenshots, %zu torn (%.1f %%); "
                    "otherwise %zu, %zu torn (%.1f %%)\n",
                    count.held_shots, count.held_torn, share(count.held_torn, count.held_shots),
                    count.free_shots, count.free_torn, share(count.free_torn, count.free_shots));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Skips argv[0], the program's own name.
    const std::vector<std::string_view> all(argv + 1, argv + argc);
    if (all.empty()) return usage();
    try {
        const std::string_view command = all[0];
        std::vector<std::string_view> args(all.begin() + 1, all.end());
        // count takes neither --every nor --shots, so it returns before their defaults are set.
        if (command == "count") return count_command(args);

        // Defaults shared by relay and replay: at most 260 screenshots, one every 100 ms, which
        // spans 26 s.
        std::size_t shots = 260;
        std::chrono::milliseconds every{100};
        if (command == "relay" && !args.empty()) {
            termdemo::RelayPlan plan;
            plan.recording = args[0];
            std::size_t i = 1;
            // Options are name–value pairs up to "--". The loop header and the ++i at the end of
            // the body together step over both words of a pair.
            for (; i < args.size() && args[i] != "--"; ++i) {
                // An option with no value after it is an error.
                if (i + 1 >= args.size()) return usage();
                const std::string value(args[i + 1]);
                if (args[i] == "--scene") {
                    // value.at(0) throws std::out_of_range on an empty value, and main catches it.
                    plan.scene_key = value.at(0);
                } else if (args[i] == "--seconds") {
                    // Seconds may be fractional: 2.5 becomes 2500 ms, rounded to the nearest
                    // millisecond.
                    plan.length = std::chrono::milliseconds(std::lround(std::stod(value) * 1000));
                } else if (args[i] == "--every") {
                    every = std::chrono::milliseconds(std::stoi(value));
                } else if (args[i] == "--shots") {
                    shots = std::stoul(value);
                } else {
                    return usage();
                }
                ++i;
            }
            // Requires "--" followed by at least one word; without "--", i equals args.size() and
            // this check fails.
            if (i + 1 >= args.size()) return usage();
            // Every word after "--" goes to the program unparsed, even one that looks like an
            // option.
            for (++i; i < args.size(); ++i)
                plan.program.emplace_back(args[i]);
            plan.shot_every = every;
            plan.shots = shots;
            // relay's return value becomes the process's exit status, as replay's does below.
            return termdemo::relay(plan);
        }
        if (command == "replay" && args.size() >= 2) {
            termdemo::ReplayPlan plan;
            plan.source = args[0];
            plan.recording = args[1];
            // Options start after SOURCE and RECORDING and are read two words at a time.
            for (std::size_t i = 2; i < args.size(); i += 2) {
                if (i + 1 >= args.size()) return usage();
                const std::string value(args[i + 1]);
                if (args[i] == "--tear-every") {
                    plan.tear_every = std::stoul(value);
                } else if (args[i] == "--pause-every") {
                    plan.pause_every = std::stoul(value);
                } else if (args[i] == "--hold") {
                    plan.hold = std::chrono::milliseconds(std::stoi(value));
                } else if (args[i] == "--every") {
                    every = std::chrono::milliseconds(std::stoi(value));
                } else if (args[i] == "--shots") {
                    shots = std::stoul(value);
                } else {
                    return usage();
                }
            }
            plan.shot_every = every;
            plan.shots = shots;
            return termdemo::replay(plan);
        }
        // Reached for an unknown command, for relay without a recording path, or for replay with
        // fewer than two arguments.
        return usage();
    } catch (const std::exception& error) {
        // Any std::exception from parsing, reading, relaying or replaying ends the run here with
        // its message and status 1.
        std::fprintf(stderr, "termdemo-tear-count: %s\n", error.what());
        return 1;
    }
}
