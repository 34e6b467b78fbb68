// termdemo-math-check: proves the exact maths against glibc 2.36's generic build.
//
//   termdemo-math-check                    every float through sin, cos, sincos, exp and tanh,
//                                          and atan2 over the demo's pairs and a random and
//                                          special-value set
//   termdemo-math-check --fma-differences  the inputs on which glibc's FMA build of sinf,
//                                          cosf and expf differs from the exact functions
//
// It refuses to compare on any C library but glibc 2.36, and runs itself again with the
// generic build selected when the processor would pick the FMA one.
#include "core/bits.hpp"
#include "core/exact_math.hpp"
#include "math_check/atan2_cases.hpp"
#include "math_check/glibc_generic.hpp"
#include "math_check/sweep.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gnu/libc-version.h>
#include <string>
#include <thread>

namespace {

using namespace termdemo;

float libm_sin(float x) {
    return ::sinf(x);
}
float libm_cos(float x) {
    return ::cosf(x);
}
float libm_exp(float x) {
    return ::expf(x);
}
float libm_tanh(float x) {
    return ::tanhf(x);
}
float libm_atan2(float y, float x) {
    return ::atan2f(y, x);
}
float libm_sincos_sin(float x) {
    float s = 0.0f, c = 0.0f;
    ::sincosf(x, &s, &c);
    return s;
}
float libm_sincos_cos(float x) {
    float s = 0.0f, c = 0.0f;
    ::sincosf(x, &s, &c);
    return c;
}

float ours_sin(float x) {
    return exact_sin(x);
}
float ours_cos(float x) {
    return exact_cos(x);
}
float ours_exp(float x) {
    return exact_exp(x);
}
float ours_tanh(float x) {
    return exact_tanh(x);
}
float ours_atan2(float y, float x) {
    return exact_atan2(y, x);
}
float ours_sincos_sin(float x) {
    return exact_sincos(x).sin;
}
float ours_sincos_cos(float x) {
    return exact_sincos(x).cos;
}

struct Unary {
    const char* name;
    UnaryFunction ours;
    UnaryFunction reference;
};

unsigned thread_count() {
    return std::max(1U, std::thread::hardware_concurrency());
}

// Prints one line of figures; true when nothing differed.
bool report(const char* name, const SweepResult& r, double seconds) {
    std::printf("%-12s %12llu compared, %llu differing (%.1f s)", name,
                static_cast<unsigned long long>(r.compared),
                static_cast<unsigned long long>(r.differing), seconds);
    for (const std::uint32_t e : r.examples)
        std::printf(" 0x%08x", e);
    std::printf("\n");
    std::fflush(stdout);
    return r.differing == 0;
}

template <typename Run>
bool timed(const char* name, const Run& run) {
    const auto start = std::chrono::steady_clock::now();
    const SweepResult r = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return report(name, r, took.count());
}

int check_against_generic() {
    const Unary unary[] = {
        {"sinf", ours_sin, libm_sin},
        {"cosf", ours_cos, libm_cos},
        {"sincosf.sin", ours_sincos_sin, libm_sincos_sin},
        {"sincosf.cos", ours_sincos_cos, libm_sincos_cos},
        {"expf", ours_exp, libm_exp},
        {"tanhf", ours_tanh, libm_tanh},
    };
    bool all_same = true;
    for (const Unary& u : unary) {
        all_same &=
            timed(u.name, [&] { return sweep_all_floats(u.ours, u.reference, thread_count()); });
    }
    for (const Atan2Set& set : atan2_sets()) {
        all_same &= timed(set.name.c_str(), [&] {
            return sweep_pairs(ours_atan2, libm_atan2, set.count, set.pair, thread_count());
        });
    }
    std::printf(all_same ? "every result the same\n" : "DIFFERENCES FOUND\n");
    return all_same ? 0 : 1;
}

int list_fma_differences() {
    const Unary unary[] = {
        {"sinf", ours_sin, libm_sin},
        {"cosf", ours_cos, libm_cos},
        {"expf", ours_exp, libm_exp},
    };
    for (const Unary& u : unary) {
        timed(u.name, [&] { return sweep_all_floats(u.ours, u.reference, thread_count()); });
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool fma = argc == 2 && std::strcmp(argv[1], "--fma-differences") == 0;
    if (argc > 2 || (argc == 2 && !fma)) {
        std::fprintf(stderr, "usage: termdemo-math-check [--fma-differences]\n");
        return 2;
    }
    if (std::string(gnu_get_libc_version()) != "2.36") {
        std::fprintf(stderr, "termdemo-math-check: the reference is glibc 2.36; this is glibc %s\n",
                     gnu_get_libc_version());
        return 2;
    }
    if (fma) {
        if (generic_build_requested() || reference_problem().empty()) {
            std::fprintf(stderr, "termdemo-math-check: glibc's FMA build is not in use here\n");
            return 2;
        }
        return list_fma_differences();
    }
    if (!generic_build_requested()) reexec_with_generic_build(argv);
    if (const std::string problem = reference_problem(); !problem.empty()) {
        std::fprintf(stderr, "termdemo-math-check: %s\n", problem.c_str());
        return 2;
    }
    return check_against_generic();
}
