/*
 * Checks the numeric helpers against computations done another way. round_byte is compared with
 * rounding followed by byte. saturating_cast and byte are checked against tables of edge cases,
 * and min_f, max_f and clamp are checked on NaN. WyRand's next_u64, next_unit and next_below are
 * checked against a reference generator that builds the 128-bit product from 32-bit halves. In the
 * WyRand test the real generator and the reference step in lockstep, so the reference must consume
 * exactly one draw for each draw the checked calls take.
 */
#include "core/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace termdemo {
namespace {

TEST(RoundByte, AgreesWithRoundThenByte) {
    const auto expect_agrees = [](float v) {
        // std::hexfloat prints the exact bits of a failing input, which a decimal print could
        // round away.
        EXPECT_EQ(round_byte(v), byte(std::round(v))) << std::hexfloat << v;
    };
    // Every float near each integer and each half from -2 to 257, where the two could part.
    for (int k = -4; k <= 514; ++k) {
        // k runs over every multiple of 0.5 from -2.0 (k = -4) to 257.0 (k = 514), so both
        // integers and halves are visited.
        float v = static_cast<float>(k) * 0.5f;
        // Steps 64 floats down, so the loop below covers the 64 floats under the grid point, the
        // point itself and the 63 floats above it.
        for (int i = 0; i < 64; ++i)
            v = std::nextafter(v, -1000.0f);
        for (int i = 0; i < 128; ++i, v = std::nextafter(v, 1000.0f))
            expect_agrees(v);
    }
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Signed zeros, denormals, the floats just under a half, values past the int32 range,
    // infinities and NaN, where a rounding or conversion shortcut could differ from std::round.
    for (const float v : {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(), 0.49999997f, 0.5f, 254.49998f,
                          254.5f, 255.49998f, 2147483648.0f, -2147483648.0f, 8388608.5f, 1e30f,
                          -1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
        expect_agrees(v);
    }
}

TEST(SaturatingCast, TruncatesTowardZeroAndStopsAtTheLimits) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
    struct Case {
        float v;
        std::int64_t i64;
        std::int32_t i32;
        std::uint8_t u8;
    };
    // Worked rows: -2.9 truncates to -2 for the signed types but stops at 0 for uint8. 2^31
    // (2147483648.0f) is one past INT32_MAX, so it stops at 2147483647. 0x1p63f equals 2^63, one
    // past INT64_MAX.
    const Case cases[] = {
        {NaN, 0, 0, 0},
        {-0.0f, 0, 0, 0},
        {2.9f, 2, 2, 2},
        {-2.9f, -2, -2, 0},
        {255.9f, 255, 255, 255},
        {256.0f, 256, 256, 255},
        {2147483520.0f, 2147483520, 2147483520, 255}, // the largest float below 2^31
        {2147483648.0f, 2147483648, 2147483647, 255},
        {-2147483648.0f, -2147483648, -2147483647 - 1, 0},
        {-2147483904.0f, -2147483904, -2147483647 - 1, 0},
        {0x1p63f, I64_MAX, 2147483647, 255},
        {0x1p63f - 0x1p39f, 0x7FFFFF8000000000, 2147483647, 255}, // the largest float below 2^63
        {-0x1p63f, I64_MIN, -2147483647 - 1, 0},
        {1e30f, I64_MAX, 2147483647, 255},
        {-1e30f, I64_MIN, -2147483647 - 1, 0},
        {INF, I64_MAX, 2147483647, 255},
        {-INF, I64_MIN, -2147483647 - 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(saturating_cast<std::int64_t>(c.v), c.i64);
        EXPECT_EQ(saturating_cast<std::int32_t>(c.v), c.i32);
        EXPECT_EQ(saturating_cast<std::uint8_t>(c.v), c.u8);
    }
    // A negative value gives 0 for an unsigned target, and a huge one gives its maximum.
    EXPECT_EQ(saturating_cast<std::size_t>(-1.0f), 0u);
    EXPECT_EQ(saturating_cast<std::size_t>(1e30f), std::numeric_limits<std::size_t>::max());
    // 0x1p64 is a double literal holding exactly 2^64, one past the largest uint64_t.
    EXPECT_EQ(saturating_cast<std::uint64_t>(0x1p64), std::numeric_limits<std::uint64_t>::max());
}

// Clamping to [0, 255] comes before truncation, so 254.99998 gives 254 rather than rounding to
// 255.
TEST(Byte, ClampsThenTruncates) {
    struct Case {
        float v;
        std::uint8_t b;
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {-0.5f, 0},
        {0.99f, 0},
        {63.75f, 63},
        {127.5f, 127},
        {254.99998f, 254},
        {255.0f, 255},
        {1e9f, 255},
        {std::numeric_limits<float>::infinity(), 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(byte(c.v), c.b) << c.v;
}

// min_f and max_f return the other operand when one is NaN; clamp leaves NaN as it is.
TEST(MinMax, NaNGivesTheOtherOperand) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(min_f(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(min_f(2.0f, 1.0f), 1.0f);
    EXPECT_EQ(min_f(NaN, 2.0f), 2.0f);
    EXPECT_EQ(min_f(2.0f, NaN), 2.0f);
    EXPECT_EQ(max_f(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(max_f(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(max_f(NaN, 2.0f), 2.0f);
    EXPECT_EQ(max_f(2.0f, NaN), 2.0f);
    EXPECT_TRUE(std::isnan(clamp(NaN, 0.0f, 1.0f)));
    EXPECT_EQ(clamp(-1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(clamp(2.0f, 0.0f, 1.0f), 1.0f);
}

// The generator computed another way: the 128-bit product from 32-bit halves.
struct ReferenceWyRand {
    // Advanced by a fixed increment on each draw; unsigned addition wraps modulo 2^64.
    std::uint64_t state;

    std::uint64_t next_u64() {
        state += 0x2d358dccaa6c78a5ULL;
        const std::uint64_t a = state;
        const std::uint64_t b = state ^ 0x8bb84b93962eacc9ULL;
        const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
        const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
        const std::uint64_t lo_lo = a_lo * b_lo;
        const std::uint64_t hi_lo = a_hi * b_lo;
        const std::uint64_t lo_hi = a_lo * b_hi;
        const std::uint64_t hi_hi = a_hi * b_hi;
        // Each of the three terms is below 2^32, so the sum fits in 64 bits. Its low 32 bits are
        // bits 32 to 63 of the product, and its high bits carry into the upper word.
        const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + (lo_hi & 0xFFFFFFFFu);
        const std::uint64_t low = (middle << 32) | (lo_lo & 0xFFFFFFFFu);
        // The upper 64 bits of the product gather hi_hi, the upper halves of both cross products
        // and the carry out of middle.
        const std::uint64_t high = hi_hi + (hi_lo >> 32) + (lo_hi >> 32) + (middle >> 32);
        return high ^ low;
    }
};

TEST(WyRand, DrawsFollowTheGeneratorsRules) {
    // Seeds of 0 and all ones check that the state's addition wraps the same way in both
    // generators.
    for (const std::uint64_t seed : {0ULL, 1ULL, 0x0A17C0DEULL, ~0ULL}) {
        SCOPED_TRACE(seed);
        WyRand rng{seed};
        ReferenceWyRand reference{seed};
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(rng.next_u64(), reference.next_u64()) << i;

        for (int i = 0; i < 2000; ++i) {
            const float unit = rng.next_unit();
            // next_unit must equal the top 63 bits scaled by 2^-63. Because the two match draw for
            // draw, none of these draws came close enough to the top to round up to 1.0f.
            const float expected = static_cast<float>(reference.next_u64() >> 1) * 0x1p-63f;
            ASSERT_EQ(unit, expected) << i; // a redraw needs a draw within 2^38 of the top
            ASSERT_LT(unit, 1.0f);
        }
        for (int i = 0; i < 2000; ++i) {
            // The high 32 bits of m lie in 0..6. The assert below admits only draws whose low 32
            // bits are at least 4, which is 2^32 mod 7.
            const std::uint64_t m = (reference.next_u64() & 0xFFFFFFFFu) * 7;
            ASSERT_GE(m & 0xFFFFFFFFu, 4u) << i; // no redraw on these seeds
            ASSERT_EQ(rng.next_below(7), m >> 32) << i;
        }
    }
}

} // namespace
} // namespace termdemo
