// Single-precision sine and cosine, bit for bit as the generic build of glibc 2.36's sinf,
// cosf and sincosf (see core/exact_math.hpp).
//
// The algorithm, its coefficients and the 4/pi table are those of glibc 2.36
// (sysdeps/ieee754/flt-32/s_sinf.c, s_cosf.c, s_sincosf.c, s_sincosf.h, sincosf_poly.h,
// sysdeps/x86/fpu/s_sincosf_data.c), which carry this notice:
//
//   Copyright (C) 2018-2022 Free Software Foundation, Inc.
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
// How it works: below pi/4 the argument goes straight into double-precision polynomials;
// below 120 it is reduced by one multiply-subtract with pi/2; above, by a fixed-point
// multiplication with 4/pi to 192 bits. The quadrant picks the polynomial (sine or cosine)
// and its sign.
#pragma once

#include "core/bits.hpp"

#include <cfloat>
#include <cstdint>

static_assert(FLT_EVAL_METHOD == 0, "float and double arithmetic must be evaluated as written");

namespace termdemo {

namespace exact_detail {

// One quadrant pair's constants; the second entry negates the cosine polynomial.
struct SinCosConstants {
    double sign[4];            // the sign of the sine in quadrants 0..3
    double hpi_inv;            // 2/pi, times 2^24
    double hpi;                // pi/2
    double c0, c1, c2, c3, c4; // cosine polynomial
    double s1, s2, s3;         // sine polynomial
};

inline constexpr SinCosConstants SINCOS[2] = {
    {{1.0, -1.0, -1.0, 1.0},
     0x1.45F306DC9C883p+23,
     0x1.921FB54442D18p0,
     0x1p0,
     -0x1.ffffffd0c621cp-2,
     0x1.55553e1068f19p-5,
     -0x1.6c087e89a359dp-10,
     0x1.99343027bf8c3p-16,
     -0x1.555545995a603p-3,
     0x1.1107605230bc4p-7,
     -0x1.994eb3774cf24p-13},
    {{1.0, -1.0, -1.0, 1.0},
     0x1.45F306DC9C883p+23,
     0x1.921FB54442D18p0,
     -0x1p0,
     0x1.ffffffd0c621cp-2,
     -0x1.55553e1068f19p-5,
     0x1.6c087e89a359dp-10,
     -0x1.99343027bf8c3p-16,
     -0x1.555545995a603p-3,
     0x1.1107605230bc4p-7,
     -0x1.994eb3774cf24p-13},
};

// 4/pi to 192 bits; each entry adds 8 new bits so that every read is aligned.
inline constexpr std::uint32_t INV_PIO4[24] = {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041};

inline constexpr double PI63 = 0x1.921FB54442D18p-62; // 2 pi / 2^64
inline constexpr float PIO4 = 0x1.921FB6p-1f;

// The top 12 bits of a float without its sign: comparing them compares magnitudes coarsely.
[[nodiscard]] inline std::uint32_t abstop12(float x) {
    return (float_bits(x) >> 20) & 0x7ff;
}

// abstop12 of 2^-12, pi/4, 120 and infinity (constants, so that they hold before any
// dynamic initialisation).
inline constexpr std::uint32_t SMALL_TOP = 0x398;
inline constexpr std::uint32_t PIO4_TOP = 0x3f4;
inline constexpr std::uint32_t FAST_TOP = 0x42f;
inline constexpr std::uint32_t INF_TOP = 0x7f8;

// x modulo pi/2 in [-pi/4, pi/4] and the quadrant, for |x| < 120.
[[nodiscard]] inline double reduce_fast(double x, const SinCosConstants& p, int& quadrant) {
    const double r = x * p.hpi_inv;
    const int n = (static_cast<std::int32_t>(r) + 0x800000) >> 24;
    quadrant = n;
    return x - static_cast<double>(n) * p.hpi;
}

// The same for any finite float of magnitude 2 or more, given its bits (the sign ignored):
// an exact 2.62 fixed-point remainder from a 32 x 96 bit product.
[[nodiscard]] inline double reduce_large(std::uint32_t xi, int& quadrant) {
    const std::uint32_t* arr = &INV_PIO4[(xi >> 26) & 15];
    const std::uint32_t shift = (xi >> 23) & 7;
    xi = (xi & 0xffffff) | 0x800000;
    xi <<= shift;
    std::uint64_t res0 = static_cast<std::uint32_t>(xi * arr[0]);
    const std::uint64_t res1 = static_cast<std::uint64_t>(xi) * arr[4];
    const std::uint64_t res2 = static_cast<std::uint64_t>(xi) * arr[8];
    res0 = (res2 >> 32) | (res0 << 32);
    res0 += res1;
    const std::uint64_t n = (res0 + (1ULL << 61)) >> 62;
    res0 -= n << 62;
    quadrant = static_cast<int>(n);
    return static_cast<double>(static_cast<std::int64_t>(res0)) * PI63;
}

// The sine polynomial for an even quadrant, the cosine polynomial for an odd one.
[[nodiscard]] inline float sin_poly(double x, double x2, const SinCosConstants& p, int n) {
    if ((n & 1) == 0) {
        const double x3 = x * x2;
        const double s1 = p.s2 + x2 * p.s3;
        const double x7 = x3 * x2;
        const double s = x + x3 * p.s1;
        return static_cast<float>(s + x7 * s1);
    }
    const double x4 = x2 * x2;
    const double c2 = p.c3 + x2 * p.c4;
    const double c1 = p.c0 + x2 * p.c1;
    const double x6 = x4 * x2;
    const double c = c1 + x4 * p.c2;
    return static_cast<float>(c + x6 * c2);
}

// What glibc returns for an infinite or NaN argument: a NaN.
[[nodiscard]] inline float invalid(float y) {
    return (y - y) / (y - y);
}

// Reduces y for sin_poly: the argument (with its sign), its square and the constants.
struct Reduced {
    double x;
    double x2;
    const SinCosConstants* p;
    int n;
};

// For pi/4 <= |y| < infinity.
[[nodiscard]] inline Reduced reduce(float y) {
    int n = 0;
    if (abstop12(y) < FAST_TOP) {
        const double x = reduce_fast(static_cast<double>(y), SINCOS[0], n);
        const double s = SINCOS[0].sign[n & 3];
        return {x * s, x * x, &SINCOS[(n & 2) != 0 ? 1 : 0], n};
    }
    const std::uint32_t xi = float_bits(y);
    const int sign = static_cast<int>(xi >> 31);
    const double x = reduce_large(xi, n);
    const double s = SINCOS[0].sign[(n + sign) & 3];
    return {x * s, x * x, &SINCOS[((n + sign) & 2) != 0 ? 1 : 0], n};
}

} // namespace exact_detail

[[nodiscard]] inline float exact_sin(float y) {
    using namespace exact_detail;
    const std::uint32_t top = abstop12(y);
    if (top < PIO4_TOP) {
        if (top < SMALL_TOP) return y;
        const double x = static_cast<double>(y);
        return sin_poly(x, x * x, SINCOS[0], 0);
    }
    if (top >= INF_TOP) return invalid(y);
    const Reduced r = reduce(y);
    return sin_poly(r.x, r.x2, *r.p, r.n);
}

[[nodiscard]] inline float exact_cos(float y) {
    using namespace exact_detail;
    const std::uint32_t top = abstop12(y);
    if (top < PIO4_TOP) {
        if (top < SMALL_TOP) return 1.0f;
        const double x = static_cast<double>(y);
        return sin_poly(x, x * x, SINCOS[0], 1);
    }
    if (top >= INF_TOP) return invalid(y);
    const Reduced r = reduce(y);
    return sin_poly(r.x, r.x2, *r.p, r.n ^ 1);
}

struct SinCos {
    float sin;
    float cos;
};

// Both at once, each the same as exact_sin and exact_cos.
[[nodiscard]] inline SinCos exact_sincos(float y) {
    using namespace exact_detail;
    const std::uint32_t top = abstop12(y);
    if (top < PIO4_TOP) {
        if (top < SMALL_TOP) return {y, 1.0f};
        const double x = static_cast<double>(y);
        return {sin_poly(x, x * x, SINCOS[0], 0), sin_poly(x, x * x, SINCOS[0], 1)};
    }
    if (top >= INF_TOP) return {y - y, y - y};
    const Reduced r = reduce(y);
    return {sin_poly(r.x, r.x2, *r.p, r.n), sin_poly(r.x, r.x2, *r.p, r.n ^ 1)};
}

} // namespace termdemo
