// Batch forms of the exact functions: out[i] = exact_sin(in[i]) and out[i] = exact_exp(in[i])
// for every i, with the same bits as the scalar forms, four at a time in vector registers
// where the processor has them.
//
// On x86-64 the vectors are SSE2, or AVX2 when the processor has it (picked at run time);
// other processors, and WebAssembly, take the scalar forms one at a time. The arguments with
// rare paths (infinities and NaNs, exp beyond +-88) are handed to the scalar forms too.
// in and out may be the same array.
#pragma once

#include <cstddef>
#include <vector>

namespace termdemo {

void exact_sin_batch(const float* in, float* out, std::size_t count);
void exact_exp_batch(const float* in, float* out, std::size_t count);

// The ways of evaluating a batch, and those this processor can take (the batch forms above
// take the last); for comparing each with the scalar forms.
enum class BatchPath { scalar, sse2, avx2 };
[[nodiscard]] std::vector<BatchPath> batch_paths();
void exact_sin_batch(BatchPath path, const float* in, float* out, std::size_t count);
void exact_exp_batch(BatchPath path, const float* in, float* out, std::size_t count);

} // namespace termdemo
