// Four exact sines or exponentials at once, in GCC's portable vector types: the same
// operations as the scalar forms (core/exact_trig.hpp, core/exact_exp.hpp), lane by lane, with
// both sides of a branch computed and the lane's own side selected. Included only where
// vectors exist (x86-64); the caller compiles it once per instruction set, and silences
// -Wpsabi (these functions are always inlined, so no vector crosses a call).
#pragma once

#include "core/exact_math.hpp"

#include <cstdint>
#include <cstring>

namespace termdemo::vector_detail {

using F4 = float __attribute__((vector_size(16)));
using U4 = std::uint32_t __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using L4 = std::int64_t __attribute__((vector_size(32)));
using UL4 = std::uint64_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline D4 splat(double v) {
    return D4{v, v, v, v};
}

// The same bits as another type of the same size.
template <typename To, typename From>
[[gnu::always_inline]] inline To as(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// Whether any lane of a mask is set.
[[gnu::always_inline]] inline bool any(I4 mask) {
    std::uint64_t half[2];
    std::memcpy(half, &mask, sizeof half);
    return (half[0] | half[1]) != 0;
}

// The lanes of a where mask is set, of b elsewhere (mask lanes are all ones or all zeros).
[[gnu::always_inline]] inline D4 select(L4 mask, D4 a, D4 b) {
    return as<D4>((as<L4>(a) & mask) | (as<L4>(b) & ~mask));
}

[[gnu::always_inline]] inline L4 widen(I4 v) {
    return __builtin_convertvector(v, L4);
}

// Four sines; false (nothing written) when a lane is infinite or NaN.
[[gnu::always_inline]] inline bool sin4(const float* in, float* out) {
    using namespace exact_detail;
    F4 y;
    std::memcpy(&y, in, sizeof y);
    const U4 bits = as<U4>(y);
    const I4 top = as<I4>((bits >> 20) & 0x7ff);
    if (any(top >= static_cast<std::int32_t>(INF_TOP))) return false;

    const D4 x = __builtin_convertvector(y, D4);
    const I4 large = top >= static_cast<std::int32_t>(FAST_TOP);

    I4 n = {0, 0, 0, 0}; // the quadrant
    D4 reduced = splat(0.0);
    if (any(~large)) {
        // |y| < 120: one multiply-subtract with pi/2 (for |y| < pi/4 the quadrant is 0 and x
        // stays). The large lanes take 0 here, to stay within the integers' range.
        const D4 xf = select(widen(large), splat(0.0), x);
        const D4 r = xf * splat(SINCOS[0].hpi_inv);
        n = (__builtin_convertvector(r, I4) + 0x800000) >> 24;
        reduced = xf - __builtin_convertvector(n, D4) * splat(SINCOS[0].hpi);
    }
    I4 q = n; // picks the sign and the table

    if (any(large)) {
        // |y| >= 120: the fixed-point product with 4/pi, lane by lane in the integer unit,
        // which has the 64-bit products the vector units lack.
        int n0 = 0, n1 = 0, n2 = 0, n3 = 0;
        const D4 big = {reduce_large(bits[0], n0), reduce_large(bits[1], n1),
                        reduce_large(bits[2], n2), reduce_large(bits[3], n3)};
        const I4 big_n = {n0, n1, n2, n3};
        const I4 negative = as<I4>(bits) < 0; // -1 where the sign is set: q = n + 1
        reduced = select(widen(large), big, reduced);
        q = large ? big_n - negative : n;
        n = large ? big_n : n;
    }

    // The sign of the quadrant, and the table with the negated cosine.
    const I4 negate = ((q + 1) & 2) != 0;
    const I4 second = (q & 2) != 0;
    const D4 s = select(widen(negate), splat(-1.0), splat(1.0));
    const D4 xs = reduced * s;
    const D4 x2 = reduced * reduced;

    const D4 x3 = xs * x2;
    const D4 s1 = splat(SINCOS[0].s2) + x2 * splat(SINCOS[0].s3);
    const D4 x7 = x3 * x2;
    const D4 sine = (xs + x3 * splat(SINCOS[0].s1)) + x7 * s1;

    const L4 wide_second = widen(second);
    const auto coefficient = [wide_second](double first, double negated) {
        return select(wide_second, splat(negated), splat(first));
    };
    const SinCosConstants& p = SINCOS[0];
    const SinCosConstants& m = SINCOS[1];
    const D4 x4 = x2 * x2;
    const D4 c2 = coefficient(p.c3, m.c3) + x2 * coefficient(p.c4, m.c4);
    const D4 c1 = coefficient(p.c0, m.c0) + x2 * coefficient(p.c1, m.c1);
    const D4 x6 = x4 * x2;
    const D4 cosine = (c1 + x4 * coefficient(p.c2, m.c2)) + x6 * c2;

    const D4 result = select(widen((n & 1) != 0), cosine, sine);
    F4 f = __builtin_convertvector(result, F4);
    const I4 tiny = top < static_cast<std::int32_t>(SMALL_TOP);
    f = as<F4>(tiny ? as<I4>(y) : as<I4>(f));
    std::memcpy(out, &f, sizeof f);
    return true;
}

// Four exponentials; false (nothing written) when a lane is beyond +-88, infinite or NaN.
[[gnu::always_inline]] inline bool exp4(const float* in, float* out) {
    using namespace exact_detail;
    F4 x;
    std::memcpy(&x, in, sizeof x);
    const I4 top = as<I4>((as<U4>(x) >> 20) & 0x7ff);
    if (any(top >= static_cast<std::int32_t>(EXP_LARGE_TOP))) return false;

    const D4 xd = __builtin_convertvector(x, D4);
    D4 z = splat(EXP_INV_LN2_N) * xd;
    D4 kd = z + splat(EXP_SHIFT);
    const UL4 ki = as<UL4>(kd);
    kd -= splat(EXP_SHIFT);
    const D4 r = z - kd;
    UL4 t = {EXP2_TABLE[ki[0] % 32], EXP2_TABLE[ki[1] % 32], EXP2_TABLE[ki[2] % 32],
             EXP2_TABLE[ki[3] % 32]};
    t += ki << 47;
    const D4 s = as<D4>(t);
    z = splat(EXP_C0) * r + splat(EXP_C1);
    const D4 r2 = r * r;
    D4 y = splat(EXP_C2) * r + splat(1.0);
    y = z * r2 + y;
    y = y * s;
    const F4 f = __builtin_convertvector(y, F4);
    std::memcpy(out, &f, sizeof f);
    return true;
}

} // namespace termdemo::vector_detail
