// Watches for moments when the whole machine stops running its threads (a virtual machine's
// host busy elsewhere, say): a thread of the highest real-time priority it may have sleeps
// a millisecond at a time and notes every wake-up that came far too late. A sound server
// that misses its cycle then runs dry whatever its clients do, so a gap heard at such a
// moment is the machine's, not the demo's.
#pragma once

#include "sound_lab/recording.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace termdemo::test {

struct MachineStall {
    std::chrono::steady_clock::time_point from;
    std::chrono::steady_clock::time_point to;
};

class MachineStallWatch {
  public:
    // A wake-up later than this is a stall.
    static constexpr std::chrono::milliseconds LEAST_STALL{10};

    MachineStallWatch();
    ~MachineStallWatch();
    MachineStallWatch(const MachineStallWatch&) = delete;
    MachineStallWatch& operator=(const MachineStallWatch&) = delete;

    // The stalls seen so far.
    [[nodiscard]] std::vector<MachineStall> stalls() const;

  private:
    void watch();

    mutable std::mutex mutex_;
    std::vector<MachineStall> stalls_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A gap in what the sink played: when it was heard, how much track time it jumped over (the
// skip; negative: heard again; none for a silence), and the silence the sink played in the
// track's place (none where a resampled recording cannot tell).
struct HeardGap {
    std::chrono::steady_clock::time_point at;
    std::chrono::nanoseconds skip;
    std::chrono::nanoseconds silence{};

    friend bool operator==(const HeardGap&, const HeardGap&) = default;
};

// The one rule by which every test through a real server, and the measuring tool, tells a
// gap the machine made from one the demo made. A stall of the whole machine stops the server
// too, and the sound comes out later by the hole: the time its sink lost (which `recording`
// shows around the stall), and the silence the sink played in the track's place there, less
// what the server skipped of the track there on its own (the other gaps `heard` near it; of
// the gap itself, only its silence counts, as its skip is what is judged). The
// sound, behind the picture by that much, is moved back to it by a skip once the drift
// corrector has seen it (a second of readings) and the moved sound is heard (after the
// stream's latency). A gap heard within `latency` before the stall began, or within `latency`
// and the correction's time after it ended, is the machine's, provided it skipped no more than
// the hole and SKIP_ALLOWANCE: a skip beyond that is the demo's overshoot, whatever the machine
// did. Where several stalls are that near one gap, the hole is taken over all of them: each
// left the sound later, and one skip makes good the lot.
inline constexpr std::chrono::milliseconds SKIP_ALLOWANCE{20};

// How long the demo's stream holds what it plays at most through a server: its 0.4 s buffer
// and two of the server's cycles (`quantum` frames at `rate`; 1,024 unless forced).
[[nodiscard]] constexpr std::chrono::nanoseconds stream_latency(int rate, int quantum) {
    const long long cycle = quantum > 0 ? quantum : 1024;
    return std::chrono::milliseconds(400) +
           std::chrono::nanoseconds(2 * cycle * 1'000'000'000 / rate);
}
inline constexpr std::chrono::milliseconds CORRECTION_TIME{1500};

[[nodiscard]] bool explained_by_a_stall(const std::vector<MachineStall>& stalls,
                                        const HeardGap& gap, const std::vector<HeardGap>& heard,
                                        std::chrono::nanoseconds latency,
                                        const SoundRecording& recording);

// The stalls, one a line, for a failure's message: when each began (relative to `origin`) and
// how long it lasted.
[[nodiscard]] std::string describe(const std::vector<MachineStall>& stalls,
                                   std::chrono::steady_clock::time_point origin);

} // namespace termdemo::test
