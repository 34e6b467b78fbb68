#include "audio/output_latency.hpp"

#include "music/synth.hpp"

#include <algorithm>

namespace termdemo {

namespace {

// The least share of its own a server that counts it reports.
constexpr std::int64_t LEAST_REPORTED_SHARE = SAMPLE_RATE / 1000; // 1 ms

// A server's cycle from which it holds two of them beyond what it has not taken.
constexpr std::int64_t LONG_CYCLE = 2048 - 2048 / 8; // frames, less what measuring may miss

} // namespace

OutputLatency OutputLatency::once_taken(std::int64_t first_take, std::int64_t period,
                                        std::optional<std::int64_t> reported_share,
                                        std::int64_t cycle) {
    const bool takes_its_own_cycles = first_take > period;
    if (!takes_its_own_cycles && reported_share && *reported_share >= LEAST_REPORTED_SHARE) {
        return {};
    }
    return OutputLatency(Rule::share_left_out, cycle < LONG_CYCLE ? cycle : 2 * cycle);
}

void OutputLatency::observe(std::int64_t delay, std::int64_t untaken) {
    if (rule_ == Rule::one_block_short) share_ = std::max(share_, delay - untaken);
}

std::int64_t OutputLatency::frames(std::int64_t delay, std::int64_t untaken) const {
    switch (rule_) {
    case Rule::reported:
        return delay;
    case Rule::one_block_short:
        return delay + share_;
    case Rule::share_left_out:
        return untaken + share_;
    }
    return delay;
}

} // namespace termdemo
