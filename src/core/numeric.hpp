// Small numeric helpers shared by every scene, the song clock and the synthesiser.
//
// All picture and sound arithmetic is binary32. These helpers pin down the conversions
// whose results must be reproduced exactly: clamping, rounding, float-to-byte and
// saturating float-to-integer casts, and the wyrand generator.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace termdemo {

// Limits v to [lo, hi]. A NaN stays NaN (comparisons with NaN are false).
[[nodiscard]] constexpr float clamp(float v, float lo, float hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// IEEE minNum/maxNum: when one operand is NaN the other is returned.
[[nodiscard]] constexpr float min_f(float a, float b) {
    if (a != a) return b;
    if (b != b) return a;
    return b < a ? b : a;
}
[[nodiscard]] constexpr float max_f(float a, float b) {
    if (a != a) return b;
    if (b != b) return a;
    return b > a ? b : a;
}

// Converts a float to an integer type: truncation toward zero, values beyond the range
// give the nearest limit, NaN gives 0.
template <typename Int, typename Float>
[[nodiscard]] constexpr Int saturating_cast(Float v) {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (v != v) return 0;
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    // lo is a power of two (or zero), so it converts to Float exactly. hi + 1 is a power of two
    // too; any float at or above it is out of range.
    if (v <= static_cast<Float>(lo)) return lo;
    if (v >= static_cast<Float>(hi) + static_cast<Float>(1)) return hi;
    return static_cast<Int>(v);
}

// A colour channel computed as a float, stored in 8 bits: clamp to [0, 255], then truncate.
[[nodiscard]] constexpr std::uint8_t byte(float v) {
    return saturating_cast<std::uint8_t>(clamp(v, 0.0f, 255.0f));
}

// byte(round(v)) without a library call: to the nearest integer with halves away from zero,
// then limited to [0, 255]. The same result as that composition for every float, NaN included.
// Also the rounding of a small index, such as a glyph level, from a value in [0, 255].
[[nodiscard]] constexpr std::uint8_t round_byte(float v) {
    if (!(v > 0.0f)) return 0; // rounds to zero or below, or NaN
    if (v >= 255.0f) return 255;
    const auto whole = static_cast<int>(v);
    const float fraction = v - static_cast<float>(whole); // exact
    return static_cast<std::uint8_t>(whole + static_cast<int>(fraction >= 0.5f));
}

__extension__ using Uint128 = unsigned __int128;

// The wyrand generator: one 64-bit word of state.
struct WyRand {
    std::uint64_t state;

    constexpr std::uint64_t next_u64() {
        state += 0x2d358dccaa6c78a5ULL;
        const Uint128 product = static_cast<Uint128>(state) * (state ^ 0x8bb84b93962eacc9ULL);
        return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
    }

    // A float in [0, 1): the top 63 bits, rounded to a float, times 2^-63; drawn again
    // when the rounding reaches 1.
    float next_unit() {
        for (;;) {
            const float f = static_cast<float>(next_u64() >> 1) * 0x1p-63f;
            if (f < 1.0f) return f;
        }
    }

    // An integer in [0, bound) without modulo bias (multiply and reject the low remainder).
    constexpr std::uint32_t next_below(std::uint32_t bound) {
        const std::uint32_t threshold = (0U - bound) % bound;
        for (;;) {
            const auto v = static_cast<std::uint32_t>(next_u64());
            const std::uint64_t m = static_cast<std::uint64_t>(v) * bound;
            if (static_cast<std::uint32_t>(m) >= threshold)
                return static_cast<std::uint32_t>(m >> 32);
        }
    }
};

// The time step of a scene that moves or smooths over time: 0 on the first frame it draws,
// otherwise the time since its previous frame limited to [0, 0.1] s (a step backwards is 0).
// Records t as the time of the previous frame.
[[nodiscard]] inline float frame_dt(std::optional<float>& last_time, float t) {
    const float dt = last_time ? clamp(t - *last_time, 0.0f, 0.1f) : 0.0f;
    last_time = t;
    return dt;
}

} // namespace termdemo
