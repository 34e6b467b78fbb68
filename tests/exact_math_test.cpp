// The exact functions against a stored table of glibc 2.36's generic results (written by
// termdemo-math-check --write-table): edge regions, every special value, a strided sample of
// all floats and atan2 pairs, including the tunnel's. Passes on any machine.
#include "core/bits.hpp"
#include "core/exact_math.hpp"
#include "core/exact_math_batch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace termdemo {
namespace {

constexpr const char* TABLE = TERMDEMO_SOURCE_DIR "/tests/data/exact_math_glibc_2.36.txt";

struct OneArgument {
    std::uint32_t x, sin, cos, exp, tanh;
};
struct Atan2Row {
    std::uint32_t y, x, atan2;
};
struct Table {
    std::vector<OneArgument> one;
    std::vector<Atan2Row> atan2;
};

Table read_table() {
    Table table;
    std::ifstream in(TABLE);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind >> std::hex;
        if (kind == "f") {
            OneArgument r{};
            fields >> r.x >> r.sin >> r.cos >> r.exp >> r.tanh;
            if (fields) table.one.push_back(r);
        } else if (kind == "a") {
            Atan2Row r{};
            fields >> r.y >> r.x >> r.atan2;
            if (fields) table.atan2.push_back(r);
        }
    }
    return table;
}

const Table& table() {
    static const Table t = read_table();
    return t;
}

// The same bits, or both NaN (NaN payloads are not part of the contract).
::testing::AssertionResult same(const char* what, std::uint32_t input, float got,
                                std::uint32_t expected) {
    const float want = float_from_bits(expected);
    if ((got != got && want != want) || float_bits(got) == expected)
        return ::testing::AssertionSuccess();
    char text[128];
    std::snprintf(text, sizeof text, "%s(0x%08x) = 0x%08x, expected 0x%08x", what, input,
                  float_bits(got), expected);
    return ::testing::AssertionFailure() << text;
}

TEST(ExactMath, TableIsThere) {
    ASSERT_FALSE(table().one.empty()) << "no one-argument rows in " << TABLE;
    ASSERT_FALSE(table().atan2.empty()) << "no atan2 rows in " << TABLE;
}

TEST(ExactMath, OneArgumentFunctionsMatchGlibc) {
    for (const OneArgument& r : table().one) {
        const float x = float_from_bits(r.x);
        EXPECT_TRUE(same("sin", r.x, exact_sin(x), r.sin));
        EXPECT_TRUE(same("cos", r.x, exact_cos(x), r.cos));
        const SinCos sc = exact_sincos(x);
        EXPECT_TRUE(same("sincos.sin", r.x, sc.sin, r.sin));
        EXPECT_TRUE(same("sincos.cos", r.x, sc.cos, r.cos));
        EXPECT_TRUE(same("exp", r.x, exact_exp(x), r.exp));
        EXPECT_TRUE(same("tanh", r.x, exact_tanh(x), r.tanh));
    }
}

TEST(ExactMath, Atan2MatchesGlibc) {
    for (const Atan2Row& r : table().atan2) {
        const float got = exact_atan2(float_from_bits(r.y), float_from_bits(r.x));
        EXPECT_TRUE(same("atan2", r.y, got, r.atan2)) << "x = 0x" << std::hex << r.x;
    }
}

// Every way of evaluating a batch this processor has gives the scalar forms' bits, whatever
// the neighbours in a vector: the table's inputs in their order (tiny, small, reduced, large
// and special arguments side by side), shifted by one to three places so that each input
// meets other lanes, and with an odd count so that the tail takes the scalar path.
TEST(ExactMath, BatchFormsMatchTheScalarForms) {
    std::vector<float> inputs;
    for (const OneArgument& r : table().one)
        inputs.push_back(float_from_bits(r.x));
    for (const BatchPath path : batch_paths()) {
        SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)));
        for (std::size_t shift = 0; shift < 4; ++shift) {
            const std::vector<float> in(inputs.begin() + static_cast<std::ptrdiff_t>(shift),
                                        inputs.end());
            std::vector<float> sines(in.size()), exps(in.size());
            exact_sin_batch(path, in.data(), sines.data(), in.size());
            exact_exp_batch(path, in.data(), exps.data(), in.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                const std::uint32_t x = float_bits(in[i]);
                ASSERT_TRUE(same("sin batch", x, sines[i], float_bits(exact_sin(in[i]))));
                ASSERT_TRUE(same("exp batch", x, exps[i], float_bits(exact_exp(in[i]))));
            }
        }
    }
}

// In place, as the callers use them.
TEST(ExactMath, BatchFormsWorkInPlace) {
    std::vector<float> v;
    for (int i = -300; i < 300; ++i)
        v.push_back(static_cast<float>(i) * 0.37f);
    std::vector<float> sines = v, exps = v;
    exact_sin_batch(sines.data(), sines.data(), sines.size());
    exact_exp_batch(exps.data(), exps.data(), exps.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(float_bits(sines[i]), float_bits(exact_sin(v[i]))) << v[i];
        EXPECT_EQ(float_bits(exps[i]), float_bits(exact_exp(v[i]))) << v[i];
    }
}

} // namespace
} // namespace termdemo
