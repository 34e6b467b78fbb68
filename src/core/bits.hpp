// The bits of a float or a double and back, for the code the web page shares: its compiler's
// standard library has no std::bit_cast yet. Code built only natively (the export, the sound
// lab, the tests) uses std::bit_cast directly.
#pragma once

#include <cstdint>
#include <cstring>

namespace termdemo {

[[nodiscard]] inline std::uint32_t float_bits(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

[[nodiscard]] inline float float_from_bits(std::uint32_t bits) {
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

[[nodiscard]] inline std::uint64_t double_bits(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

[[nodiscard]] inline double double_from_bits(std::uint64_t bits) {
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace termdemo
