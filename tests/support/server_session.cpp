/*
 * Runs a test against a real sound server. start brings up the server stack, records its sink's
 * monitor until a lead-in has arrived, then runs termdemo with the stack's environment.
 * stop_recording ends the recording and locates the track in it. gaps_after_first_second and
 * unexplained then narrow the gaps found to those not excused by lost reads or machine stalls. The
 * describe overloads format results for failure messages. stop_recording needs a successful start,
 * and the gap members read the recording it stores.
 */
#include "support/server_session.hpp"

#include "music/synth.hpp"
#include "support/the_track.hpp"

#include <algorithm>
#include <filesystem>

namespace termdemo::test {

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

// An idle PulseAudio null sink renders about 2 s ahead: the recorder starts well before the
// demo. A PipeWire sink runs only while a stream is linked to it.
constexpr std::size_t LEAD_IN_SAMPLES = 3 * SAMPLE_RATE;

} // namespace

// duration_cast truncates toward zero: 1.9 ms gives 1.
long long in_ms(std::chrono::nanoseconds value) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(value).count();
}

// Test parameter names in gtest may hold only letters, digits and underscores, so dashes become
// underscores.
std::string stack_test_name(const testing::TestParamInfo<Stack>& info) {
    std::string text = name(info.param);
    std::replace(text.begin(), text.end(), '-', '_');
    return text;
}

std::string ServerSession::not_run_reason(Stack stack) {
    // A marker file under the build directory's not-run folder holds the reason this server's
    // tests are not run; with no file the reason is empty.
    const std::string mark = std::string(TERMDEMO_BUILD_DIR) + "/not-run/" + server_name(stack);
    return std::filesystem::exists(mark) ? read_text(mark) : std::string();
}

std::string ServerSession::start(Stack stack_kind, int quantum) {
    stack.emplace(stack_kind, static_cast<int>(SAMPLE_RATE), TERMDEMO_PIPEWIRE_ALSA_DIR, quantum);
    // Each failure returns a non-empty message and success returns an empty one, so the caller can
    // tell them apart.
    if (!stack->failure().empty()) {
        return "a real sound server is needed for this test: " + stack->failure();
    }
    recorder = stack->record();
    if (!recorder->failure().empty()) return recorder->failure() + "\n" + stack->logs();
    // A sink that never renders is caught here after 60 s and reported with the stack's logs.
    if (!recorder->wait_for(LEAD_IN_SAMPLES, 60s)) {
        return "the sink's monitor recorded nothing: " + recorder->failure() + "\n" + stack->logs();
    }
    demo.emplace(PtyProcess::run({TERMDEMO_BINARY}, {.environment = stack->environment()}));
    return "";
}

LocatedTrack ServerSession::stop_recording() {
    recording = recorder->stop();
    return locate_track(recording.samples, the_track());
}

std::vector<Gap> ServerSession::gaps_after_first_second(const LocatedTrack& located,
                                                        std::size_t end) const {
    if (located.runs.empty()) return {};
    // The search starts one second of samples after the first run's recorded position, so the
    // track's start is not counted: a first run at sample 1000 starts it at 1000 + SAMPLE_RATE.
    std::vector<Gap> gaps = find_gaps(located, located.runs.front().recorded + SAMPLE_RATE);
    // Drops gaps at or past `end`, and gaps whose recorded position is listed as a lost read.
    std::erase_if(gaps, [&](const Gap& gap) {
        return gap.recorded >= end || std::find(recording.lost.begin(), recording.lost.end(),
                                                gap.recorded) != recording.lost.end();
    });
    return gaps;
}

std::vector<Gap> ServerSession::unexplained(const std::vector<Gap>& gaps,
                                            const std::vector<MachineStall>& stalls,
                                            std::chrono::nanoseconds latency) const {
    std::vector<HeardGap> heard;
    // Each gap's check is given the whole heard list as well as its own entry, so all of them are
    // computed first.
    for (const Gap& gap : gaps)
        heard.push_back(heard_gap(recording, gap));
    std::vector<Gap> left;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        if (!explained_by_a_stall(stalls, heard[i], heard, latency, recording))
            left.push_back(gaps[i]);
    }
    return left;
}

// Finds the first read made at or after `instant` and returns the sample index where that read
// ended; past every read it returns the recording's length.
std::size_t ServerSession::index_at(steady_clock::time_point instant) const {
    const auto read = std::find_if(recording.reads.begin(), recording.reads.end(),
                                   [&](const SoundRecording::Read& r) { return r.at >= instant; });
    return read == recording.reads.end() ? recording.samples.size() : read->end;
}

std::string ServerSession::describe(const std::vector<Gap>& gaps) const {
    std::string text;
    // Times are shown relative to the first read; with no reads, the steady_clock epoch is used
    // instead.
    const steady_clock::time_point origin =
        recording.reads.empty() ? steady_clock::time_point() : recording.reads.front().at;
    for (const Gap& gap : gaps) {
        const HeardGap heard = heard_gap(recording, gap);
        text += "  at " + std::to_string(in_ms(heard.at - origin)) + " ms (recorded " +
                std::to_string(gap.recorded) + "): " + std::to_string(gap.silent) + " silent, " +
                std::to_string(gap.skipped) + " skipped (" + std::to_string(in_ms(heard.skip)) +
                " ms)\n";
    }
    return text;
}

std::string ServerSession::describe(const LocatedTrack& located) {
    std::string text;
    // One line per run: its recorded position, its track position and its length.
    for (const TrackRun& run : located.runs) {
        text += "  recorded " + std::to_string(run.recorded) + ": track " +
                std::to_string(run.track) + " +" + std::to_string(run.length) + "\n";
    }
    return text;
}

} // namespace termdemo::test
