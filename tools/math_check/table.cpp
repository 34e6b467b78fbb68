#include "math_check/table.hpp"

#include "core/bits.hpp"
#include "math_check/atan2_cases.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace termdemo {

namespace {

// Where the functions change branch or their results change character; each is stored with
// its 16 neighbours on either side, for both signs.
constexpr float EDGES[] = {
    0.0f,
    std::numeric_limits<float>::min(),
    0x1p-55f,       // tanh returns x below
    0x1p-29f,       // atan returns x below
    0x1p-25f,       // expm1 returns x below
    0x1p-12f,       // sin returns x, cos 1 below
    0x1.921FB6p-1f, // pi/4: sin and cos reduce above
    0.34657359f,    // ln 2 / 2: expm1 reduces above
    1.0f,           // tanh changes formula
    1.0397208f,     // 1.5 ln 2
    2.0f,
    3.1415927f,
    18.714973f,    // 27 ln 2
    22.0f,         // tanh is 1 above
    88.0f,         // exp's special range
    0x1.62e42ep6f, // exp overflows above
    103.28f,       // -103.28: exp's least subnormal
    0x1.9fe368p6f, // -103.97: exp underflows below
    120.0f,        // sin and cos reduce through 4/pi above
    0x1p25f,
    0x1p100f,
    std::numeric_limits<float>::max(),
};

constexpr std::uint32_t EDGE_REACH = 16;
constexpr std::uint64_t STRIDE = 1048573; // a prime near 2^20: 4096 samples, varied mantissas

std::vector<std::uint32_t> one_argument_inputs() {
    std::set<std::uint32_t> inputs;
    for (const float edge : EDGES) {
        const std::uint32_t bits = float_bits(edge);
        for (std::uint32_t d = 0; d <= 2 * EDGE_REACH; ++d) {
            const std::uint32_t b = bits + d - EDGE_REACH;
            if (bits < EDGE_REACH && b > bits + EDGE_REACH) continue; // below zero
            inputs.insert(b & 0x7fffffff);
            inputs.insert((b & 0x7fffffff) | 0x80000000);
        }
    }
    // Infinities and NaNs: quiet, signalling, with payloads, both signs.
    for (const std::uint32_t b :
         {0x7f800000U, 0x7f800001U, 0x7fa00000U, 0x7fc00000U, 0x7fc00001U, 0x7fffffffU}) {
        inputs.insert(b);
        inputs.insert(b | 0x80000000);
    }
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << 32); i += STRIDE)
        inputs.insert(static_cast<std::uint32_t>(i));
    return {inputs.begin(), inputs.end()};
}

void write_one_argument(std::FILE* out, std::uint32_t input) {
    const float x = float_from_bits(input);
    std::fprintf(out, "f %08x %08x %08x %08x %08x\n", input, float_bits(::sinf(x)),
                 float_bits(::cosf(x)), float_bits(::expf(x)), float_bits(::tanhf(x)));
}

void write_pair(std::FILE* out, Pair p) {
    std::fprintf(out, "a %08x %08x %08x\n", float_bits(p.y), float_bits(p.x),
                 float_bits(::atan2f(p.y, p.x)));
}

} // namespace

void write_reference_table(std::FILE* out) {
    for (const std::uint32_t input : one_argument_inputs())
        write_one_argument(out, input);
    // Every pair of special values, then a sample of each set the full check compares.
    for (const Atan2Set& set : atan2_sets()) {
        if (set.name == "specials") {
            // The special values themselves paired with each other (each comes with its
            // negation and two neighbours, six in a row); the neighbours by a sample.
            const auto n = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(set.count)));
            for (std::uint64_t i = 0; i < set.count; ++i) {
                const bool both_special = (i / n) % 6 < 2 && (i % n) % 6 < 2;
                if (both_special || i % 7 == 0) write_pair(out, set.pair(i));
            }
            continue;
        }
        const std::uint64_t stride = std::max<std::uint64_t>(1, set.count / 512);
        for (std::uint64_t i = 0; i < set.count; i += stride)
            write_pair(out, set.pair(i));
    }
}

} // namespace termdemo
