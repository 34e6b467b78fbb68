/*
 * Applies exact_sin and exact_exp over arrays, bit for bit as the scalar forms. On x86 with SSE2
 * it runs four lanes at a time through the vector kernels. Any group a kernel declines is redone
 * with the scalar function, and so is the leftover tail. An AVX2 build of the same loop is chosen
 * once at startup when the processor supports it. The BatchPath forms let a caller run each path
 * by name so their results can be compared. Elsewhere every path is the plain scalar loop.
 */
#include "core/exact_math_batch.hpp"

#include "core/exact_math.hpp"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// The 32-byte vectors never cross a call (the kernels are always inlined), so the ABI note on
// passing them without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#include "core/exact_math_vector.hpp"

namespace termdemo {

namespace {

void scalar_sin(const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = exact_sin(in[i]);
}

void scalar_exp(const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = exact_exp(in[i]);
}

// Kernel returns whether it handled all four lanes; on false that group is recomputed by Scalar,
// so special inputs still come out exact.
template <bool (*Kernel)(const float*, float*), float (*Scalar)(float)>
[[gnu::always_inline]] inline void run_batch(const float* in, float* out, std::size_t count) {
    // Writing i + 4 <= count avoids unsigned wrap for counts under four: count 10 runs the groups
    // at 0 and 4, then scalar at 8 and 9; count 0 writes nothing.
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        if (!Kernel(in + i, out + i)) {
            for (std::size_t k = i; k < i + 4; ++k)
                out[k] = Scalar(in[k]);
        }
    }
    for (; i < count; ++i)
        out[i] = Scalar(in[i]);
}

// Plain one-float functions, so they can be passed to run_batch as template arguments.
float sin_one(float x) {
    return exact_sin(x);
}
float exp_one(float x) {
    return exact_exp(x);
}

void sse2_sin(const float* in, float* out, std::size_t count) {
    run_batch<vector_detail::sin4, sin_one>(in, out, count);
}
void sse2_exp(const float* in, float* out, std::size_t count) {
    run_batch<vector_detail::exp4, exp_one>(in, out, count);
}

// The same loop compiled for AVX2, so the inlined kernels may use its instructions; it is reached
// only when USE_AVX2 holds.
[[gnu::target("avx2")]] void avx2_sin(const float* in, float* out, std::size_t count) {
    run_batch<vector_detail::sin4, sin_one>(in, out, count);
}
[[gnu::target("avx2")]] void avx2_exp(const float* in, float* out, std::size_t count) {
    run_batch<vector_detail::exp4, exp_one>(in, out, count);
}

// __builtin_cpu_init must run before __builtin_cpu_supports when it is called during static
// initialization, as here.
bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Picked once: the widest vectors the processor has.
const bool USE_AVX2 = has_avx2();

} // namespace

void exact_sin_batch(const float* in, float* out, std::size_t count) {
    (USE_AVX2 ? avx2_sin : sse2_sin)(in, out, count);
}

void exact_exp_batch(const float* in, float* out, std::size_t count) {
    (USE_AVX2 ? avx2_exp : sse2_exp)(in, out, count);
}

// Lists the paths this machine can run, scalar first; avx2 appears only when the processor
// supports it.
std::vector<BatchPath> batch_paths() {
    if (USE_AVX2) return {BatchPath::scalar, BatchPath::sse2, BatchPath::avx2};
    return {BatchPath::scalar, BatchPath::sse2};
}

void exact_sin_batch(BatchPath path, const float* in, float* out, std::size_t count) {
    switch (path) {
    case BatchPath::scalar:
        return scalar_sin(in, out, count);
    case BatchPath::sse2:
        return sse2_sin(in, out, count);
    case BatchPath::avx2:
        // Asking for avx2 on a machine without it runs the SSE2 loop instead of unsupported
        // instructions.
        return USE_AVX2 ? avx2_sin(in, out, count) : sse2_sin(in, out, count);
    }
}

void exact_exp_batch(BatchPath path, const float* in, float* out, std::size_t count) {
    switch (path) {
    case BatchPath::scalar:
        return scalar_exp(in, out, count);
    case BatchPath::sse2:
        return sse2_exp(in, out, count);
    case BatchPath::avx2:
        return USE_AVX2 ? avx2_exp(in, out, count) : sse2_exp(in, out, count);
    }
}

} // namespace termdemo

#else

// The plain scalar path, for every other processor and WebAssembly.
namespace termdemo {

// Without SSE2, each batch is the scalar loop, and the BatchPath forms below ignore the path they
// are given.
void exact_sin_batch(const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = exact_sin(in[i]);
}

void exact_exp_batch(const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = exact_exp(in[i]);
}

std::vector<BatchPath> batch_paths() {
    return {BatchPath::scalar};
}

void exact_sin_batch(BatchPath, const float* in, float* out, std::size_t count) {
    exact_sin_batch(in, out, count);
}

void exact_exp_batch(BatchPath, const float* in, float* out, std::size_t count) {
    exact_exp_batch(in, out, count);
}

} // namespace termdemo

#endif
