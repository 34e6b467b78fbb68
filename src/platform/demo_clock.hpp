// The demo's time: how long the demo has been playing, on the monotonic clock.
//
// The clock keeps the instant at which the demo time is 0. The frame loop reads it every
// frame, the sound follows it, a seek moves it, and a stop under job control moves it on
// by the time spent stopped. Moving and reading it are lock-free and async-signal-safe, so
// every thread and the signal handlers share one clock.
#pragma once

#include <atomic>
#include <chrono>

namespace termdemo {

// CLOCK_MONOTONIC.
using Monotonic = std::chrono::steady_clock;
using Instant = Monotonic::time_point;

// The demo time of an elapsed time, in binary32: whole seconds plus nanoseconds / 1e9.
[[nodiscard]] float demo_time(std::chrono::nanoseconds elapsed);

// The duration a seek to `seconds` jumps to: the whole seconds of `seconds`, and its
// fraction rounded to the nearest nanosecond. Not above zero gives zero.
[[nodiscard]] std::chrono::nanoseconds seek_target(float seconds);

class DemoClock {
  public:
    // The demo time is 0 at `start`.
    explicit DemoClock(Instant start) noexcept;
    DemoClock(const DemoClock&) = delete;
    DemoClock& operator=(const DemoClock&) = delete;

    // The instant at which the demo time is (or was) 0.
    [[nodiscard]] Instant start() const noexcept;

    // The time the demo has played at `now`; never negative.
    [[nodiscard]] std::chrono::nanoseconds elapsed(Instant now) const noexcept;

    // Whether the clock is paused, its start and the time played at `now`, read in the
    // order a resume needs (below).
    struct Reading {
        bool paused;
        Instant start;
        std::chrono::nanoseconds elapsed;
    };
    [[nodiscard]] Reading read(Instant now) const noexcept;

    // From now on the elapsed time continues from `target`. When that start cannot be
    // expressed, the demo starts again from 0.
    void jump_to(std::chrono::nanoseconds target) noexcept;

    // Moves the start later by `pause`, so the time spent paused does not count.
    void postpone(std::chrono::nanoseconds pause) noexcept;

    // Holds the demo time where it is now (the process is about to be stopped), until
    // `resume`, which postpones the start by the time held. Async-signal-safe.
    //
    // There is no lock and no sequence count: a signal handler writes the clock too, and it
    // may interrupt a reader on its own thread. The two sides rely instead on one order:
    // `resume` moves the start first and clears the pause after it (a release store), and a
    // reader reads the pause first (an acquire load) and the start after it. A reader that
    // finds the pause cleared therefore finds the start moved; one that finds it still set
    // takes the held instant as now, so it sees at most the held time (less, for that one
    // reading, when the start has moved already), never the time stopped counted as played.
    // `read` and `elapsed` read in that order; a caller that reads `paused()` and `start()`
    // apart must call them in that order too.
    void pause() noexcept;
    void resume() noexcept;
    [[nodiscard]] bool paused() const noexcept;

  private:
    static constexpr Monotonic::rep RUNNING = 0;

    std::atomic<Monotonic::rep> start_;
    std::atomic<Monotonic::rep> paused_at_{RUNNING}; // the instant of `pause`, while paused
    static_assert(std::atomic<Monotonic::rep>::is_always_lock_free);
};

} // namespace termdemo
