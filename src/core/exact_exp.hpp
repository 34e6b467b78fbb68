// Single-precision exponential and hyperbolic tangent, bit for bit as the generic build of
// glibc 2.36's expf and tanhf (see core/exact_math.hpp).
//
// exact_exp follows glibc 2.36's sysdeps/ieee754/flt-32/e_expf.c and e_exp2f_data.c (its
// table and coefficients are taken from there), which carry this notice:
//
//   Copyright (C) 2017-2022 Free Software Foundation, Inc.
//   This file is part of the GNU C Library.
//
//   The GNU C Library is free software; you can redistribute it and/or
//   modify it under the terms of the GNU Lesser General Public
//   License as published by the Free Software Foundation; either
//   version 2.1 of the License, or (at your option) any later version.
//
//   The GNU C Library is distributed in the hope that it will be useful,
//   but WITHOUT ANY WARRANTY; without even the implied warranty of
//   MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU
//   Lesser General Public License for more details.
//
//   You should have received a copy of the GNU Lesser General Public
//   License along with the GNU C Library; if not, see
//   <https://www.gnu.org/licenses/>.
//
// exact_tanh follows glibc 2.36's s_tanhf.c and s_expm1f.c (their constants are taken from
// there), which carry this notice:
//
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this
//   software is freely granted, provided that this notice
//   is preserved.
#pragma once

#include "core/bits.hpp"

#include <cfloat>
#include <cstdint>
#include <limits>

static_assert(FLT_EVAL_METHOD == 0, "float and double arithmetic must be evaluated as written");

namespace termdemo {

namespace exact_detail {

// exp(x) = 2^(k/32) * 2^(r/32): the table holds 2^(i/32) with i << 47 taken off its bits.
inline constexpr std::uint64_t EXP2_TABLE[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540};

inline constexpr double EXP_N = 32.0;
inline constexpr double EXP_SHIFT = 0x1.8p+52;
inline constexpr double EXP_INV_LN2_N = 0x1.71547652b82fep+0 * EXP_N;
inline constexpr double EXP_C0 = 0x1.c6af84b912394p-5 / EXP_N / EXP_N / EXP_N;
inline constexpr double EXP_C1 = 0x1.ebfce50fac4f3p-3 / EXP_N / EXP_N;
inline constexpr double EXP_C2 = 0x1.62e42ff0c52d6p-1 / EXP_N;

// The top 12 bits of 88 and of infinity.
inline constexpr std::uint32_t EXP_LARGE_TOP = 0x42b;
inline constexpr std::uint32_t EXP_INF_TOP = 0x7f8;

// |x| >= 88, infinite or NaN.
[[nodiscard]] inline bool exp_is_special(float x) {
    return ((float_bits(x) >> 20) & 0x7ff) >= EXP_LARGE_TOP;
}

// exp of an |x| >= 88, an infinity or a NaN, or nothing when the main path applies after all.
[[nodiscard]] inline bool exp_special(float x, float& result) {
    if (float_bits(x) == float_bits(-std::numeric_limits<float>::infinity())) {
        result = 0.0f;
    } else if (((float_bits(x) >> 20) & 0x7ff) >= EXP_INF_TOP) {
        result = x + x;
    } else if (x > 0x1.62e42ep6f) { // exp overflows
        result = std::numeric_limits<float>::infinity();
    } else if (x < -0x1.9fe368p6f) { // exp is below half the least subnormal
        result = 0.0f;
    } else if (x < -0x1.9d1d9ep6f) { // exp rounds to the least subnormal
        result = std::numeric_limits<float>::denorm_min();
    } else {
        return false;
    }
    return true;
}

// The main path, for |x| < 88 and the ends of the subnormal range.
[[nodiscard]] inline float exp_core(float x) {
    const double xd = static_cast<double>(x);
    double z = EXP_INV_LN2_N * xd;
    double kd = z + EXP_SHIFT;
    const std::uint64_t ki = double_bits(kd);
    kd -= EXP_SHIFT;
    const double r = z - kd;
    std::uint64_t t = EXP2_TABLE[ki % 32];
    t += ki << 47;
    const double s = double_from_bits(t);
    z = EXP_C0 * r + EXP_C1;
    const double r2 = r * r;
    double y = EXP_C2 * r + 1;
    y = z * r2 + y;
    y = y * s;
    return static_cast<float>(y);
}

// e^x - 1 for the arguments exact_tanh passes: 2|x| and -2|x| with 2^-55 <= |x| < 22.
[[nodiscard]] inline float expm1_for_tanh(float x) {
    constexpr float huge = 1.0e+30f;
    constexpr float tiny = 1.0e-30f;
    constexpr float one = 1.0f;
    constexpr float ln2_hi = 6.9313812256e-01f; // 0x3f317180
    constexpr float ln2_lo = 9.0580006145e-06f; // 0x3717f7d1
    constexpr float invln2 = 1.4426950216e+00f; // 0x3fb8aa3b
    constexpr float Q1 = -3.3333335072e-02f;    // 0xbd088889
    constexpr float Q2 = 1.5873016091e-03f;     // 0x3ad00d01
    constexpr float Q3 = -7.9365076090e-05f;    // 0xb8a670cd
    constexpr float Q4 = 4.0082177293e-06f;     // 0x36867e54
    constexpr float Q5 = -2.0109921195e-07f;    // 0xb457edbb

    std::uint32_t hx = float_bits(x);
    const std::uint32_t xsb = hx & 0x80000000;
    hx &= 0x7fffffff;
    // Beyond 27 ln 2 only the negative side comes here (|x| < 44): the result is -1.
    if (hx >= 0x4195b844 && xsb != 0) return tiny - one;

    float hi = 0.0f;
    float lo = 0.0f;
    float c = 0.0f;
    std::int32_t k = 0;
    if (hx > 0x3eb17218) {     // |x| > ln 2 / 2
        if (hx < 0x3F851592) { // and |x| < 1.5 ln 2
            if (xsb == 0) {
                hi = x - ln2_hi;
                lo = ln2_lo;
                k = 1;
            } else {
                hi = x + ln2_hi;
                lo = -ln2_lo;
                k = -1;
            }
        } else {
            k = static_cast<std::int32_t>(invln2 * x + (xsb == 0 ? 0.5f : -0.5f));
            const float t = static_cast<float>(k);
            hi = x - t * ln2_hi; // exact
            lo = t * ln2_lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    } else if (hx < 0x33000000) { // |x| < 2^-25
        const float t = huge + x;
        return x - (t - (huge + x));
    }

    const float hfx = 0.5f * x;
    const float hxs = x * hfx;
    const float r1 = one + hxs * (Q1 + hxs * (Q2 + hxs * (Q3 + hxs * (Q4 + hxs * Q5))));
    float t = 3.0f - r1 * hfx;
    float e = hxs * ((r1 - t) / (6.0f - x * t));
    if (k == 0) return x - (x * e - hxs);
    e = (x * (e - c) - c);
    e -= hxs;
    if (k == -1) return 0.5f * (x - e) - 0.5f;
    if (k == 1) {
        if (x < -0.25f) return -2.0f * (e - (x + 0.5f));
        return one + 2.0f * (x - e);
    }
    const auto add_to_exponent = [k](float v) {
        return float_from_bits(float_bits(v) + (static_cast<std::uint32_t>(k) << 23));
    };
    if (k <= -2 || k > 56) return add_to_exponent(one - (e - x)) - one;
    if (k < 23) {
        t = float_from_bits(0x3f800000 - (0x1000000U >> k)); // 1 - 2^-k
        return add_to_exponent(t - (e - x));
    }
    t = float_from_bits(static_cast<std::uint32_t>(0x7f - k) << 23); // 2^-k
    float y = x - (e + t);
    y += one;
    return add_to_exponent(y);
}

} // namespace exact_detail

[[nodiscard]] inline float exact_exp(float x) {
    using namespace exact_detail;
    if (exp_is_special(x)) {
        float result = 0.0f;
        if (exp_special(x, result)) return result;
    }
    return exp_core(x);
}

[[nodiscard]] inline float exact_tanh(float x) {
    using namespace exact_detail;
    constexpr float one = 1.0f;
    constexpr float two = 2.0f;
    constexpr float tiny = 1.0e-30f;
    const std::uint32_t jx = float_bits(x);
    const std::uint32_t ix = jx & 0x7fffffff;
    const bool negative = (jx >> 31) != 0;
    if (ix >= 0x7f800000) { // an infinity or NaN
        return negative ? one / x - one : one / x + one;
    }
    float z = 0.0f;
    if (ix < 0x41b00000) { // |x| < 22
        if (ix == 0) return x;
        if (ix < 0x24000000) return x * (one + x); // |x| < 2^-55
        const float ax = float_from_bits(ix);
        if (ix >= 0x3f800000) { // |x| >= 1
            const float t = expm1_for_tanh(two * ax);
            z = one - two / (t + two);
        } else {
            const float t = expm1_for_tanh(-two * ax);
            z = -t / (t + two);
        }
    } else {
        z = one - tiny;
    }
    return negative ? -z : z;
}

} // namespace termdemo
