#include "engine/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace termdemo {
namespace {

TEST(RoundByte, AgreesWithRoundThenByte) {
    const auto expect_agrees = [](float v) {
        EXPECT_EQ(round_byte(v), byte(std::round(v))) << std::hexfloat << v;
    };
    // Every float near each integer and each half from -2 to 257, where the two could part.
    for (int k = -4; k <= 514; ++k) {
        float v = static_cast<float>(k) * 0.5f;
        for (int i = 0; i < 64; ++i)
            v = std::nextafter(v, -1000.0f);
        for (int i = 0; i < 128; ++i, v = std::nextafter(v, 1000.0f))
            expect_agrees(v);
    }
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const float v : {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(), 0.49999997f, 0.5f, 254.49998f,
                          254.5f, 255.49998f, 2147483648.0f, -2147483648.0f, 8388608.5f, 1e30f,
                          -1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
        expect_agrees(v);
    }
}

} // namespace
} // namespace termdemo
