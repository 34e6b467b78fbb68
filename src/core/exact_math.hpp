// Single-precision sine, cosine, exponential, hyperbolic tangent and two-argument arctangent
// with the same result for every input on every IEEE-754 machine, whatever its C library.
//
// Each function returns, bit for bit, what the generic (non-FMA) build of glibc 2.36's
// sinf, cosf, sincosf, expf, tanhf and atan2f returns: the same range reductions, tables,
// polynomial coefficients and order of operations, evaluated in plain binary32 and binary64
// arithmetic without contraction into fused multiply-adds. NaN results may carry another
// payload; errno and the floating-point exception flags are not set.
//
//   exact_sin, exact_cos, exact_sincos   core/exact_trig.hpp
//   exact_exp, exact_tanh                core/exact_exp.hpp
//   exact_atan2                          core/exact_atan.hpp
//   batch forms over arrays              core/exact_math_batch.hpp
#pragma once

#include "core/exact_atan.hpp"
#include "core/exact_exp.hpp"
#include "core/exact_trig.hpp"
