#include "platform/demo_clock.hpp"

#include "core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace termdemo {

using std::chrono::nanoseconds;

float demo_time(nanoseconds elapsed) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const nanoseconds fraction = elapsed - whole;
    return static_cast<float>(whole.count()) + static_cast<float>(fraction.count()) / 1000000000.0f;
}

nanoseconds seek_target(float seconds) {
    if (!(seconds > 0.0f)) return nanoseconds(0);
    const double value = static_cast<double>(seconds);
    const double whole = std::trunc(value);
    const double fraction = std::round((value - whole) * 1000000000.0);
    return std::chrono::seconds(saturating_cast<std::int64_t>(whole)) +
           nanoseconds(static_cast<std::int64_t>(fraction));
}

DemoClock::DemoClock(Instant start) noexcept : start_(start.time_since_epoch().count()) {}

Instant DemoClock::start() const noexcept {
    return Instant(Monotonic::duration(start_.load(std::memory_order_acquire)));
}

DemoClock::Reading DemoClock::read(Instant now) const noexcept {
    // The pause first, then the start: the order `resume` relies on (see the class).
    const Monotonic::rep paused_at = paused_at_.load(std::memory_order_acquire);
    const Instant start = this->start();
    const bool paused = paused_at != RUNNING;
    if (paused) now = Instant(Monotonic::duration(paused_at));
    return {paused, start, std::max(nanoseconds(now - start), nanoseconds(0))};
}

nanoseconds DemoClock::elapsed(Instant now) const noexcept {
    return read(now).elapsed;
}

void DemoClock::jump_to(nanoseconds target) noexcept {
    // A stop and continue between reading the time and moving the start postpones the start
    // meanwhile: then the jump is made again from the time after it, so the time stopped
    // never counts as played.
    Monotonic::rep seen = start_.load();
    Monotonic::rep moved;
    do {
        const Monotonic::rep now = Monotonic::now().time_since_epoch().count();
        if (__builtin_sub_overflow(now, Monotonic::duration(target).count(), &moved)) moved = now;
    } while (!start_.compare_exchange_weak(seen, moved));
}

void DemoClock::postpone(nanoseconds pause) noexcept {
    start_.fetch_add(Monotonic::duration(pause).count());
}

void DemoClock::pause() noexcept {
    Monotonic::rep expected = RUNNING;
    paused_at_.compare_exchange_strong(expected, Monotonic::now().time_since_epoch().count());
}

void DemoClock::resume() noexcept {
    const Monotonic::rep paused_at = paused_at_.load(std::memory_order_acquire);
    if (paused_at == RUNNING) return;
    // The start moves first and the pause is cleared after it, with release: a reader that
    // finds the pause cleared finds the start moved (see the class).
    postpone(Monotonic::now() - Instant(Monotonic::duration(paused_at)));
    paused_at_.store(RUNNING, std::memory_order_release);
}

bool DemoClock::paused() const noexcept {
    return paused_at_.load(std::memory_order_acquire) != RUNNING;
}

} // namespace termdemo
