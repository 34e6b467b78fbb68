// The exact functions against a stored table of glibc 2.36's generic results (written by
// termdemo-math-check --write-table): edge regions, every special value, a strided sample of
// all floats and atan2 pairs, including the tunnel's. Passes on any machine.
#include "core/bits.hpp"
#include "core/exact_math.hpp"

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
    std::snprintf(text, sizeof text, "%s(0x%08x) = 0x%08x, glibc 0x%08x", what, input,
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

} // namespace
} // namespace termdemo
