/*
 * A watcher thread runs for the lifetime of MachineStallWatch and records late wake-ups as stalls
 * under a mutex; stalls() copies them out. stopping_ ends the loop and the destructor joins the
 * thread. explained_by_a_stall judges one heard gap against those stalls and a recording, and
 * describe formats them for messages.
 */
#include "sound_lab/machine_stalls.hpp"

#include <algorithm>
#include <optional>
#include <pthread.h>
#include <sched.h>

namespace termdemo::test {

using std::chrono::steady_clock;

// The thread starts in the initialiser list; thread_ is declared last, so mutex_, stalls_ and
// stopping_ already exist when watch() runs.
MachineStallWatch::MachineStallWatch() : thread_([this] { watch(); }) {}

MachineStallWatch::~MachineStallWatch() {
    // The loop sees the flag after at most one more nap, so the join waits about a millisecond
    // plus any stall.
    stopping_ = true;
    thread_.join();
}

std::vector<MachineStall> MachineStallWatch::stalls() const {
    const std::lock_guard lock(mutex_);
    return stalls_;
}

void MachineStallWatch::watch() {
    // Above the sound servers' own threads where the system allows it; a thread of ordinary
    // priority also sees the machine stop, only less sharply.
    sched_param param{};
    // The result of setting the priority is ignored: without permission the watcher keeps its
    // ordinary priority and still runs.
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    constexpr auto NAP = std::chrono::milliseconds(1);
    while (!stopping_) {
        const steady_clock::time_point before = steady_clock::now();
        std::this_thread::sleep_for(NAP);
        const steady_clock::time_point after = steady_clock::now();
        // Lateness is the time beyond the nap; for example, waking 13 ms after before is 12 ms
        // late, which is at least 10, so a stall from before + 1 ms to after is recorded.
        if (after - before - NAP >= LEAST_STALL) {
            const std::lock_guard lock(mutex_);
            stalls_.push_back({before + NAP, after});
        }
    }
}

bool explained_by_a_stall(const std::vector<MachineStall>& stalls, const HeardGap& gap,
                          const std::vector<HeardGap>& heard, std::chrono::nanoseconds latency,
                          const SoundRecording& recording) {
    // The stalls the gap may follow from: it was heard within the stream's latency before one
    // began, or within the latency and the correction's time after one ended.
    std::optional<steady_clock::time_point> first;
    std::optional<steady_clock::time_point> last;
    // first and last span every near stall, so several stalls around one gap are judged as one
    // stretch.
    for (const MachineStall& stall : stalls) {
        const bool near =
            stall.from - latency <= gap.at && gap.at <= stall.to + latency + CORRECTION_TIME;
        if (!near) continue;
        if (!first || stall.from < *first) first = stall.from;
        if (!last || stall.to > *last) last = stall.to;
    }
    if (!first) return false;
    const steady_clock::time_point from = *first - latency;
    const steady_clock::time_point to = *last + latency;
    std::chrono::nanoseconds hole = recording.lost_time(from, to);
    for (const HeardGap& other : heard) {
        // The other gaps inside the window each add their silence less their skip. The gap itself
        // is excluded by comparing values, so an identical duplicate of it is excluded too.
        if (from <= other.at && other.at <= to && other != gap) hole += other.silence - other.skip;
    }
    if (from <= gap.at && gap.at <= to) hole += gap.silence;
    // A negative hole is clamped to zero; for example, a 30 ms hole allows a skip of up to 50 ms.
    return gap.skip <= std::max(hole, std::chrono::nanoseconds(0)) + SKIP_ALLOWANCE;
}

std::string describe(const std::vector<MachineStall>& stalls, steady_clock::time_point origin) {
    std::string text;
    for (const MachineStall& stall : stalls) {
        const auto ms = [](auto d) {
            return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        };
        text += "  stall at " + ms(stall.from - origin) + " ms for " + ms(stall.to - stall.from) +
                " ms\n";
    }
    // The text names 10 ms, matching LEAST_STALL.
    return text.empty() ? "  no stall of 10 ms or more\n" : text;
}

} // namespace termdemo::test
