// Watches for moments when the whole machine stops running its threads (a virtual machine's
// host busy elsewhere, say): a thread of the highest real-time priority it may have sleeps
// a millisecond at a time and notes every wake-up that came far too late. A sound server
// that misses its cycle then runs dry whatever its clients do, so a gap heard at such a
// moment is the machine's, not the demo's.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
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

// Whether one of `stalls` can have caused a gap heard at `heard`: the gap came at most 0.25 s
// before the stall began (the sink's own latency) or at most 1.5 s after it ended (the sound
// is moved back to the picture about a second after a stall that left it late).
[[nodiscard]] bool heard_at_a_stall(const std::vector<MachineStall>& stalls,
                                    std::chrono::steady_clock::time_point heard);

} // namespace termdemo::test
