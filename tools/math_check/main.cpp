// termdemo-math-check: proves the exact maths against glibc 2.36's generic build.
//
//   termdemo-math-check                    every float through sin, cos, sincos, exp and tanh,
//                                          and atan2 over the demo's pairs and a random and
//                                          special-value set
//   termdemo-math-check --fma-differences  the inputs on which glibc's FMA build of sinf,
//                                          cosf and expf differs from the exact functions
//   termdemo-math-check --write-table FILE the tests' stored table of glibc's results
//   termdemo-math-check --batch            every float through each way of evaluating the
//                                          batch forms, against the scalar forms
//
// It refuses to compare on any C library but glibc 2.36, and runs itself again with the
// generic build selected when the processor would pick the FMA one.
#include "core/bits.hpp"
#include "core/exact_math.hpp"
#include "core/exact_math_batch.hpp"
#include "math_check/atan2_cases.hpp"
#include "math_check/glibc_generic.hpp"
#include "math_check/sweep.hpp"
#include "math_check/table.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gnu/libc-version.h>
#include <string>
#include <thread>

namespace {

using namespace termdemo;

// The sweeps take raw function pointers, so each exact function is wrapped in a free function with
// the matching signature.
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
// The sine and cosine halves of one sincos result are swept as separate functions, so a difference
// in either half is reported under its own name.
float ours_sincos_sin(float x) {
    return exact_sincos(x).sin;
}
float ours_sincos_cos(float x) {
    return exact_sincos(x).cos;
}

// One row of a comparison: the label printed in the report, our function, and the reference it
// must match bit for bit, or as any NaN.
struct Unary {
    const char* name;
    UnaryFunction ours;
    UnaryFunction reference;
};

// hardware_concurrency() may return 0 when the count is unknown; the max keeps at least one
// worker.
unsigned thread_count() {
    return std::max(1U, std::thread::hardware_concurrency());
}

// Prints one line of figures; true when nothing differed.
bool report(const char* name, const SweepResult& r, double seconds) {
    // The examples are the differing inputs as hexadecimal bits, at most 64 of them, already
    // sorted by the sweep.
    std::printf("%-12s %12llu compared, %llu differing (%.1f s)", name,
                static_cast<unsigned long long>(r.compared),
                static_cast<unsigned long long>(r.differing), seconds);
    for (const std::uint32_t e : r.examples)
        std::printf(" 0x%08x", e);
    std::printf("\n");
    // Flushed after every line so that each result shows as soon as its sweep ends, even when
    // stdout is a pipe and fully buffered.
    std::fflush(stdout);
    return r.differing == 0;
}

// Measures the run on the steady clock, prints its figures and passes on whether nothing differed.
template <typename Run>
bool timed(const char* name, const Run& run) {
    const auto start = std::chrono::steady_clock::now();
    const SweepResult r = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return report(name, r, took.count());
}

// Sweeps every unary function over all 2^32 floats, then atan2 over each pair set, and exits 0
// only when every sweep matched.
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
        // Uses &= rather than a short-circuiting test, so one failing function does not skip the
        // sweeps after it and a single run reports them all.
        all_same &=
            timed(u.name, [&] { return sweep_all_floats(u.ours, u.reference, thread_count()); });
    }
    for (const Atan2Set& set : atan2_sets()) {
        all_same &= timed(set.name.c_str(), [&] {
            // set.pair maps each index in [0, set.count) to one (y, x) pair.
            return sweep_pairs(ours_atan2, libm_atan2, set.count, set.pair, thread_count());
        });
    }
    std::printf(all_same ? "every result the same\n" : "DIFFERENCES FOUND\n");
    return all_same ? 0 : 1;
}

// Each sweep's verdict is discarded and the exit status is always 0, because here the differing
// inputs are the listing, not a failure.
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

template <BatchPath Path>
void sin_batch_on(const float* in, float* out, std::size_t count) {
    exact_sin_batch(Path, in, out, count);
}
template <BatchPath Path>
void exp_batch_on(const float* in, float* out, std::size_t count) {
    exact_exp_batch(Path, in, out, count);
}

// Checks each batch path against our own scalar sin and exp rather than the C library, so this
// mode works on any C library.
int check_batches() {
    struct Batch {
        BatchPath path;
        const char* name;
        BatchFunction sin;
        BatchFunction exp;
    };
    // Each template instantiation yields a distinct plain function with the path fixed, so it fits
    // BatchFunction.
    const Batch batches[] = {
        {BatchPath::scalar, "scalar", sin_batch_on<BatchPath::scalar>,
         exp_batch_on<BatchPath::scalar>},
        {BatchPath::sse2, "sse2", sin_batch_on<BatchPath::sse2>, exp_batch_on<BatchPath::sse2>},
        {BatchPath::avx2, "avx2", sin_batch_on<BatchPath::avx2>, exp_batch_on<BatchPath::avx2>},
    };
    bool all_same = true;
    for (const Batch& b : batches) {
        bool available = false;
        // A path is swept only if batch_paths() lists it. A missing path is reported and skipped,
        // and it does not count as a difference.
        for (const BatchPath p : batch_paths())
            available |= p == b.path;
        if (!available) {
            std::printf("%s: not available on this processor\n", b.name);
            continue;
        }
        const std::string sin_name = std::string("sin ") + b.name;
        const std::string exp_name = std::string("exp ") + b.name;
        all_same &= timed(sin_name.c_str(),
                          [&] { return sweep_batch_all_floats(b.sin, ours_sin, thread_count()); });
        all_same &= timed(exp_name.c_str(),
                          [&] { return sweep_batch_all_floats(b.exp, ours_exp, thread_count()); });
    }
    std::printf(all_same ? "every result the same\n" : "DIFFERENCES FOUND\n");
    return all_same ? 0 : 1;
}

// A failing fclose is reported as well, since buffered writes may only fail when they are flushed
// at close.
int write_table(const char* path) {
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "termdemo-math-check: cannot write %s\n", path);
        return 1;
    }
    write_reference_table(out);
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "termdemo-math-check: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Each flag is accepted only with its exact argument count; for example, "--batch extra" gives
    // argc 3, matches no mode and ends with the usage message and status 2.
    const bool fma = argc == 2 && std::strcmp(argv[1], "--fma-differences") == 0;
    const bool table = argc == 3 && std::strcmp(argv[1], "--write-table") == 0;
    const bool batch = argc == 2 && std::strcmp(argv[1], "--batch") == 0;
    if (!(argc == 1 || fma || table || batch)) {
        std::fprintf(
            stderr,
            "usage: termdemo-math-check [--fma-differences | --batch | --write-table FILE]\n");
        return 2;
    }
    // Checked before the C library version, since the batch check compares only our own functions.
    if (batch) return check_batches(); // needs no reference
    // Compared as a whole string, so only exactly "2.36" passes.
    if (std::string(gnu_get_libc_version()) != "2.36") {
        std::fprintf(stderr, "termdemo-math-check: the reference is glibc 2.36; this is glibc %s\n",
                     gnu_get_libc_version());
        return 2;
    }
    if (fma) {
        // Listing FMA differences makes sense only while the FMA build is active: the mode refuses
        // if the generic build was requested, or if reference_problem() reports nothing, which the
        // message treats as the FMA build not being in use.
        if (generic_build_requested() || reference_problem().empty()) {
            std::fprintf(stderr, "termdemo-math-check: glibc's FMA build is not in use here\n");
            return 2;
        }
        return list_fma_differences();
    }
    // Re-runs under the generic build unless that build was already requested; the
    // reference_problem() check below still guards whatever follows.
    if (!generic_build_requested()) reexec_with_generic_build(argv);
    // The table is written only after this check passes, so its stored results come from the same
    // build the comparison uses.
    if (const std::string problem = reference_problem(); !problem.empty()) {
        std::fprintf(stderr, "termdemo-math-check: %s\n", problem.c_str());
        return 2;
    }
    // argv[2] exists here because table mode requires argc == 3.
    if (table) return write_table(argv[2]);
    return check_against_generic();
}
