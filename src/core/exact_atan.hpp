// Single-precision two-argument arctangent, bit for bit as glibc 2.36's atan2f (see
// core/exact_math.hpp).
//
// It follows glibc 2.36's sysdeps/ieee754/flt-32/e_atan2f.c and s_atanf.c (their constants
// are taken from there), which carry this notice:
//
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this
//   software is freely granted, provided that this notice
//   is preserved.
//
// atan reduces its argument around 0, 1/2, 1, 3/2 or infinity (breakpoints at 7/16, 11/16,
// 19/16 and 39/16) and sums an odd polynomial; atan2 handles the signs, zeros and
// infinities and calls atan on |y/x|.
#pragma once

#include "core/bits.hpp"

#include <cfloat>
#include <cstdint>

static_assert(FLT_EVAL_METHOD == 0, "float and double arithmetic must be evaluated as written");

namespace termdemo {

namespace exact_detail {

inline constexpr float ATAN_HI[4] = {
    4.6364760399e-01f, // atan(0.5) hi, 0x3eed6338
    7.8539812565e-01f, // atan(1.0) hi, 0x3f490fda
    9.8279368877e-01f, // atan(1.5) hi, 0x3f7b985e
    1.5707962513e+00f, // atan(inf) hi, 0x3fc90fda
};
inline constexpr float ATAN_LO[4] = {
    5.0121582440e-09f, // atan(0.5) lo, 0x31ac3769
    3.7748947079e-08f, // atan(1.0) lo, 0x33222168
    3.4473217170e-08f, // atan(1.5) lo, 0x33140fb4
    7.5497894159e-08f, // atan(inf) lo, 0x33a22168
};
inline constexpr float ATAN_T[11] = {
    3.3333334327e-01f,  // 0x3eaaaaaa
    -2.0000000298e-01f, // 0xbe4ccccd
    1.4285714924e-01f,  // 0x3e124925
    -1.1111110449e-01f, // 0xbde38e38
    9.0908870101e-02f,  // 0x3dba2e6e
    -7.6918758452e-02f, // 0xbd9d8795
    6.6610731184e-02f,  // 0x3d886b35
    -5.8335702866e-02f, // 0xbd6ef16b
    4.9768779427e-02f,  // 0x3d4bda59
    -3.6531571299e-02f, // 0xbd15a221
    1.6285819933e-02f,  // 0x3c8569d7
};

[[nodiscard]] inline float exact_atan(float x) {
    constexpr float one = 1.0f;
    const std::uint32_t hx = float_bits(x);
    const bool negative = (hx >> 31) != 0;
    const std::uint32_t ix = hx & 0x7fffffff;
    if (ix >= 0x4c000000) {                // |x| >= 2^25
        if (ix > 0x7f800000) return x + x; // NaN
        return negative ? -ATAN_HI[3] - ATAN_LO[3] : ATAN_HI[3] + ATAN_LO[3];
    }
    int id = -1;
    if (ix < 0x3ee00000) {             // |x| < 7/16
        if (ix < 0x31000000) return x; // |x| < 2^-29
    } else {
        x = float_from_bits(ix);
        if (ix < 0x3f980000) {     // |x| < 19/16
            if (ix < 0x3f300000) { // 7/16 <= |x| < 11/16
                id = 0;
                x = (2.0f * x - one) / (2.0f + x);
            } else { // 11/16 <= |x| < 19/16
                id = 1;
                x = (x - one) / (x + one);
            }
        } else if (ix < 0x401c0000) { // |x| < 39/16
            id = 2;
            x = (x - 1.5f) / (one + 1.5f * x);
        } else { // 39/16 <= |x| < 2^25
            id = 3;
            x = -1.0f / x;
        }
    }
    float z = x * x;
    const float w = z * z;
    // The sum of ATAN_T[i] z^(i+1) split into its odd and even terms.
    const float s1 =
        z *
        (ATAN_T[0] +
         w * (ATAN_T[2] + w * (ATAN_T[4] + w * (ATAN_T[6] + w * (ATAN_T[8] + w * ATAN_T[10])))));
    const float s2 =
        w * (ATAN_T[1] + w * (ATAN_T[3] + w * (ATAN_T[5] + w * (ATAN_T[7] + w * ATAN_T[9]))));
    if (id < 0) return x - x * (s1 + s2);
    z = ATAN_HI[id] - ((x * (s1 + s2) - ATAN_LO[id]) - x);
    return negative ? -z : z;
}

} // namespace exact_detail

[[nodiscard]] inline float exact_atan2(float y, float x) {
    using exact_detail::exact_atan;
    constexpr float tiny = 1.0e-30f;
    constexpr float pi_o_4 = 7.8539818525e-01f; // 0x3f490fdb
    constexpr float pi_o_2 = 1.5707963705e+00f; // 0x3fc90fdb
    constexpr float pi = 3.1415927410e+00f;     // 0x40490fdb
    constexpr float pi_lo = -8.7422776573e-08f; // 0xb3bbbd2e

    const std::uint32_t hx = float_bits(x);
    const std::uint32_t ix = hx & 0x7fffffff;
    const std::uint32_t hy = float_bits(y);
    const std::uint32_t iy = hy & 0x7fffffff;
    if (ix > 0x7f800000 || iy > 0x7f800000) return x + y;        // a NaN
    if (hx == 0x3f800000) return exact_atan(y);                  // x = 1
    const std::uint32_t m = ((hy >> 31) & 1) | ((hx >> 30) & 2); // 2 sign(x) + sign(y)

    if (iy == 0) {
        switch (m) {
        case 0:
        case 1:
            return y; // atan(+-0, +anything) = +-0
        case 2:
            return pi + tiny;
        default:
            return -pi - tiny;
        }
    }
    if (ix == 0) return (hy >> 31) != 0 ? -pi_o_2 - tiny : pi_o_2 + tiny;
    if (ix == 0x7f800000) {
        if (iy == 0x7f800000) {
            switch (m) {
            case 0:
                return pi_o_4 + tiny;
            case 1:
                return -pi_o_4 - tiny;
            case 2:
                return 3.0f * pi_o_4 + tiny;
            default:
                return -3.0f * pi_o_4 - tiny;
            }
        }
        switch (m) {
        case 0:
            return 0.0f;
        case 1:
            return -0.0f;
        case 2:
            return pi + tiny;
        default:
            return -pi - tiny;
        }
    }
    if (iy == 0x7f800000) return (hy >> 31) != 0 ? -pi_o_2 - tiny : pi_o_2 + tiny;

    // y/x, unless it is beyond 2^60 either way.
    const std::int32_t k = (static_cast<std::int32_t>(iy) - static_cast<std::int32_t>(ix)) >> 23;
    float z = 0.0f;
    if (k > 60) {
        z = pi_o_2 + 0.5f * pi_lo;
    } else if ((hx >> 31) != 0 && k < -60) {
        z = 0.0f;
    } else {
        const float q = y / x;
        z = exact_atan(float_from_bits(float_bits(q) & 0x7fffffff));
    }
    switch (m) {
    case 0:
        return z;
    case 1:
        return float_from_bits(float_bits(z) ^ 0x80000000);
    case 2:
        return pi - (z - pi_lo);
    default:
        return (z - pi_lo) - pi;
    }
}

} // namespace termdemo
