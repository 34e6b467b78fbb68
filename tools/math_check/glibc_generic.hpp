// The reference the exact functions are measured against: glibc 2.36's libm, in its generic
// (non-FMA) build.
#pragma once

#include <string>

namespace termdemo {

// The tunable that makes glibc pick the generic build of its maths on a processor with FMA.
inline constexpr const char* GENERIC_MATH_TUNABLE = "glibc.cpu.hwcaps=-AVX2,-FMA";

// The C library's functions, as the reference (sincosf's two results one at a time).
[[nodiscard]] float libm_sin(float x);
[[nodiscard]] float libm_cos(float x);
[[nodiscard]] float libm_exp(float x);
[[nodiscard]] float libm_tanh(float x);
[[nodiscard]] float libm_atan2(float y, float x);
[[nodiscard]] float libm_sincos_sin(float x);
[[nodiscard]] float libm_sincos_cos(float x);

// Why the C library here cannot serve as the reference, or an empty string when it can:
// glibc 2.36 with its generic sinf, cosf, sincosf and expf selected.
[[nodiscard]] std::string reference_problem();

// Whether the environment already asks for the generic build.
[[nodiscard]] bool generic_build_requested();

// Runs this program again with the tunable set; returns only on failure.
void reexec_with_generic_build(char** argv);

} // namespace termdemo
