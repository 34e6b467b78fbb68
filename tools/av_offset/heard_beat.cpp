/*
 * Reads a recording of a measuring run in one of two ways, chosen by its rate. At the track's own
 * rate it locates the track's runs sample for sample, keeps the gaps the recorder did not lose
 * itself that fall outside the disturbed window, and times the beat from the run that holds it. At
 * any other rate it finds the beat by correlating with a resampled stretch of track near the
 * expected time, and reports only silences of at least SHORTEST_SILENCE outside the window.
 */
#include "av_offset/heard_beat.hpp"

#include "sound_lab/track_runs.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace termdemo {

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// Half the stretch of track around the beat that is correlated: 0.1 s.
constexpr std::size_t HALF_TEMPLATE = SAMPLE_RATE / 10;
// The shortest run of near-zero samples that counts as a silence in a resampled recording.
constexpr nanoseconds SHORTEST_SILENCE = std::chrono::milliseconds(1);

bool outside(steady_clock::time_point at, steady_clock::time_point from,
             steady_clock::time_point to) {
    // The window is half-open, so a time equal to `to` counts as outside it.
    return at < from || at >= to;
}

HeardRun analyse_exact(const test::SoundRecording& recording, const Track& track,
                       std::size_t beat_sample, steady_clock::time_point from,
                       steady_clock::time_point to) {
    HeardRun heard;
    const test::LocatedTrack located = test::locate_track(recording.samples, track);
    // With none of the track found, there is no beat and there are no gaps.
    if (located.runs.empty()) return heard;
    for (const test::Gap& gap :
         test::find_gaps(located, located.runs.front().recorded + SAMPLE_RATE)) {
        // Samples the recorder reported as lost are its own gap, not the sound's.
        const bool recorders_own = std::find(recording.lost.begin(), recording.lost.end(),
                                             gap.recorded) != recording.lost.end();
        const test::HeardGap heard_gap = test::heard_gap(recording, gap);
        if (!recorders_own && outside(heard_gap.at, from, to)) heard.gaps.push_back(heard_gap);
    }
    for (const test::TrackRun& run : located.runs) {
        // A run covers track samples [track, track_end); if several runs hold the beat, the last
        // one wins.
        if (run.track > beat_sample || run.track_end() <= beat_sample) continue;
        // For example, a run with track 600,000 recorded at sample 1,000 puts beat 604,800 at
        // recorded sample 5,800.
        heard.beat = recording.time_of(run.recorded + (beat_sample - run.track));
    }
    return heard;
}

// The track around the beat, resampled linearly to the recording's rate.
std::vector<float> beat_template(const Track& track, std::size_t beat_sample, int rate) {
    std::vector<float> samples;
    // The step is in track samples per recording sample, so the template spans about 0.2 s at the
    // recording's rate: about 9,600 samples at 48 kHz.
    const double step = static_cast<double>(SAMPLE_RATE) / rate;
    // The beat must lie at least HALF_TEMPLATE samples from the track's start, and beyond its end
    // by that much plus one, since track[i + 1] is read.
    const double first = static_cast<double>(beat_sample - HALF_TEMPLATE);
    for (double at = first; at < static_cast<double>(beat_sample + HALF_TEMPLATE); at += step) {
        const auto i = static_cast<std::size_t>(at);
        const double fraction = at - static_cast<double>(i);
        samples.push_back(static_cast<float>(static_cast<double>(track[i]) * (1.0 - fraction) +
                                             static_cast<double>(track[i + 1]) * fraction));
    }
    return samples;
}

std::optional<steady_clock::time_point> correlate(const test::SoundRecording& recording,
                                                  const Track& track, std::size_t beat_sample,
                                                  steady_clock::time_point expected,
                                                  nanoseconds search) {
    const std::vector<float> pattern = beat_template(track, beat_sample, recording.rate);
    const std::vector<float>& samples = recording.samples;
    const std::size_t half = pattern.size() / 2;
    double best = 0.0;
    std::optional<std::size_t> best_at;
    // Only windows whose centre falls within search of expected are scored.
    for (std::size_t start = 0; start + pattern.size() <= samples.size(); ++start) {
        if (outside(recording.time_of(start + half), expected - search, expected + search)) {
            continue;
        }
        double dot = 0.0, energy = 0.0;
        for (std::size_t k = 0; k < pattern.size(); ++k) {
            const auto sample = static_cast<double>(samples[start + k]);
            dot += static_cast<double>(pattern[k]) * sample;
            energy += sample * sample;
        }
        if (energy <= 0.0) continue;
        // Dividing by the window's norm keeps loud stretches from winning by gain alone; best
        // starts at 0, so only positive scores count, and no positive score gives nullopt.
        const double score = dot / std::sqrt(energy);
        if (score > best) {
            best = score;
            best_at = start;
        }
    }
    if (!best_at) return std::nullopt;
    // The window's centre is where the beat sits in the template.
    return recording.time_of(*best_at + half);
}

std::vector<test::HeardGap> silences_in(const test::SoundRecording& recording,
                                        steady_clock::time_point from,
                                        steady_clock::time_point to) {
    const std::vector<float>& samples = recording.samples;
    const auto first_sound =
        std::find_if(samples.begin(), samples.end(), [](float sample) { return sample != 0.0f; });
    if (first_sound == samples.end()) return {};
    // This is samples per millisecond times milliseconds, in integers: 48 samples at 48 kHz.
    const auto shortest =
        static_cast<std::size_t>(recording.rate / 1000 * SHORTEST_SILENCE.count() / 1'000'000);
    // Silences are sought only from one second after the first sound.
    std::size_t begin = static_cast<std::size_t>(first_sound - samples.begin()) +
                        static_cast<std::size_t>(recording.rate);
    // The last sound: the run quits, and the silence after it is no gap.
    const auto last_sound = std::find_if(samples.rbegin(), samples.rend(),
                                         [](float sample) { return std::fabs(sample) > 1e-7f; });
    // The end is one past the last sample above the threshold.
    const std::size_t end = static_cast<std::size_t>(samples.rend() - last_sound);
    std::vector<test::HeardGap> silences;
    std::size_t run = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (std::fabs(samples[i]) <= 1e-7f) {
            ++run;
            continue;
        }
        // A silence is reported, with no length, at the sample where sound resumes.
        if (run >= shortest) {
            const steady_clock::time_point at = recording.time_of(i);
            if (outside(at, from, to)) silences.push_back({at, nanoseconds(0)});
        }
        run = 0;
    }
    return silences;
}

} // namespace

HeardRun analyse(const test::SoundRecording& recording, const Track& track, std::size_t beat_sample,
                 steady_clock::time_point expected, nanoseconds search,
                 steady_clock::time_point disturbed_from, steady_clock::time_point disturbed_to) {
    // An exact rate match allows the sample-for-sample comparison.
    if (recording.rate == static_cast<int>(SAMPLE_RATE)) {
        return analyse_exact(recording, track, beat_sample, disturbed_from, disturbed_to);
    }
    return {correlate(recording, track, beat_sample, expected, search),
            silences_in(recording, disturbed_from, disturbed_to)};
}

} // namespace termdemo
