/*
 * Wraps the C library's single-precision maths as a reference and checks that the loaded libm is
 * the wanted one. The version string must match, and each telltale input must reproduce its
 * recorded result bits. reexec_with_generic_build appends the tunable to GLIBC_TUNABLES and
 * replaces the process image via /proc/self/exe, so the tunable is read at the new run's startup.
 */
#include "math_check/glibc_generic.hpp"

#include "core/bits.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gnu/libc-version.h>
#include <string>
#include <unistd.h>

namespace termdemo {

namespace {

// Inputs on which glibc 2.36's FMA and generic builds give different results, with the
// generic result: a libm that returns these is the generic build.
struct Telltale {
    const char* name;
    float (*function)(float);
    std::uint32_t input;
    std::uint32_t generic;
};

constexpr Telltale TELLTALES[] = {
    {"sinf", libm_sin, 0x4255b0a9, 0xbc7d08a8},
    {"cosf", libm_cos, 0x418a3adb, 0xb7b4f76f},
    {"expf", libm_exp, 0x4202422f, 0x56fc9f1b},
};

} // namespace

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

std::string reference_problem() {
    const std::string version = gnu_get_libc_version();
    if (version != "2.36") return "the C library is glibc " + version + ", not 2.36";
    for (const Telltale& t : TELLTALES) {
        // Results are compared as bits, not values, so even a one-ulp difference reveals the other
        // build.
        const std::uint32_t got = float_bits(t.function(float_from_bits(t.input)));
        if (got != t.generic) return std::string("glibc's ") + t.name + " is not its generic build";
    }
    return {};
}

bool generic_build_requested() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    // This is a substring match, so the tunable counts even when listed among other tunables.
    return tunables != nullptr && std::strstr(tunables, GENERIC_MATH_TUNABLE) != nullptr;
}

void reexec_with_generic_build(char** argv) {
    const char* old = std::getenv("GLIBC_TUNABLES");
    std::string value = GENERIC_MATH_TUNABLE;
    // Tunables already set are kept, joined to the new one by a colon.
    if (old != nullptr && *old != '\0') value = std::string(old) + ":" + value;
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", argv);
}

} // namespace termdemo
