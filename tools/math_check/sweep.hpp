// Comparisons of the exact functions with the C library's, many inputs at a time on every
// core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace termdemo {

using UnaryFunction = float (*)(float);

// Whether two results agree: the same bits, or both NaN (payloads aside).
[[nodiscard]] bool same_result(float a, float b);

struct SweepResult {
    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
    std::vector<std::uint32_t> examples; // up to 64 differing inputs, as bits
};

// Compares two one-argument functions on every one of the 2^32 floats.
[[nodiscard]] SweepResult sweep_all_floats(UnaryFunction ours, UnaryFunction reference,
                                           unsigned threads);

// Compares a batch form with a one-argument function on every one of the 2^32 floats, passed
// in order in arrays of 2^20.
using BatchFunction = void (*)(const float* in, float* out, std::size_t count);
[[nodiscard]] SweepResult sweep_batch_all_floats(BatchFunction batch, UnaryFunction reference,
                                                 unsigned threads);

// Compares two two-argument functions on count pairs: pair(i) gives the i-th as bits.
using BinaryFunction = float (*)(float, float);
struct Pair {
    float y;
    float x;
};
[[nodiscard]] SweepResult sweep_pairs(BinaryFunction ours, BinaryFunction reference,
                                      std::uint64_t count,
                                      const std::function<Pair(std::uint64_t)>& pair,
                                      unsigned threads);

} // namespace termdemo
