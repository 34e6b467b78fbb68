/*
 * Turns a SoundRecording's reads into times, and lets a test poll a recorder until it holds enough
 * samples.
 */
#include "sound_lab/recording.hpp"

#include <algorithm>
#include <thread>

namespace termdemo::test {

using std::chrono::steady_clock;

steady_clock::time_point SoundRecording::time_of(std::size_t index) const {
    // Finds the first read whose end is past `index`, that is, the read holding the sample. Its
    // last sample played at at − latency, and each sample after `index` moves that back by 1/rate.
    // For example, with end 882, latency 20 ms and index 441, the result is at − 20 ms − about
    // 9.977 ms.
    const auto read = std::upper_bound(reads.begin(), reads.end(), index,
                                       [](std::size_t i, const Read& r) { return i < r.end; });
    // An index past every read gets the last read's time; with no reads the result is the clock's
    // epoch.
    if (read == reads.end()) return reads.empty() ? steady_clock::time_point{} : reads.back().at;
    const auto after = static_cast<std::int64_t>(read->end - 1 - index);
    return read->at - read->latency - std::chrono::nanoseconds(after * 1'000'000'000 / rate);
}

std::chrono::nanoseconds SoundRecording::lost_time(steady_clock::time_point from,
                                                   steady_clock::time_point to) const {
    // Takes the reads whose play instant (at − latency) lies in [from, to]. The first read's own
    // samples come before its instant, so only the samples after it count: 3 reads with instants
    // at 0 ms and 40 ms that carry 882 samples after the first give 40 − 20 = 20 ms lost.
    const auto first = std::find_if(reads.begin(), reads.end(),
                                    [&](const Read& r) { return r.at - r.latency >= from; });
    const auto last =
        std::find_if(first, reads.end(), [&](const Read& r) { return r.at - r.latency > to; });
    if (first == reads.end() || std::distance(first, last) < 2) return {};
    const Read& end = *std::prev(last);
    const std::chrono::nanoseconds passed = (end.at - end.latency) - (first->at - first->latency);
    const auto samples = static_cast<std::int64_t>(end.end - first->end);
    const std::chrono::nanoseconds played(samples * 1'000'000'000 / rate);
    return std::max(passed - played, std::chrono::nanoseconds(0));
}

// Polls size() every 10 ms, and stops early with false once failure() is set.
bool SoundRecorder::wait_for(std::size_t samples, std::chrono::seconds limit) const {
    const auto deadline = steady_clock::now() + limit;
    while (size() < samples) {
        if (steady_clock::now() > deadline || !failure().empty()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace termdemo::test
