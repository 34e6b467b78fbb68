/*
 * Splits a sweep's index range into chunks of 2^20 that worker threads claim under one mutex. Each
 * thread compares its chunk into a private SweepResult and folds it into a shared total. The three
 * public sweeps differ only in the per-chunk comparison: each float's bits through two scalar
 * functions, a whole chunk through a batch function and then each output against a scalar one, or
 * indexed (y, x) pairs through two binary functions. Differing inputs are kept as their indices,
 * at most 64, sorted on return.
 */
#include "math_check/sweep.hpp"

#include "core/bits.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

namespace termdemo {

namespace {

// Caps the examples per chunk and in the total. The total keeps the first 64 that arrive, which
// depends on thread timing, so with more than 64 differences the examples kept may vary between
// runs.
constexpr std::size_t MAX_EXAMPLES = 64;

// Runs compare(begin, end, result) over [0, count) split into chunks taken by every thread,
// and adds up the results.
template <typename Compare>
SweepResult in_parallel(std::uint64_t count, unsigned threads, const Compare& compare) {
    // With 2^32 inputs this gives 4096 chunks.
    constexpr std::uint64_t CHUNK = 1 << 20;
    std::mutex lock;
    std::uint64_t next = 0;
    SweepResult total;
    const auto worker = [&] {
        for (;;) {
            std::uint64_t begin = 0;
            {
                const std::lock_guard guard(lock);
                if (next >= count) return;
                begin = next;
                // next advances under the lock, so every index falls in exactly one chunk. min
                // shortens the last chunk; for example, count 3,000,000 gives chunks starting at
                // 0, 1048576 and 2097152, the last ending at 3,000,000.
                next = std::min(count, next + CHUNK);
            }
            SweepResult part;
            // The comparison runs outside the lock, so the threads hold it only to claim a chunk
            // and to merge a result.
            compare(begin, std::min(count, begin + CHUNK), part);
            const std::lock_guard guard(lock);
            total.compared += part.compared;
            total.differing += part.differing;
            for (const std::uint32_t e : part.examples)
                if (total.examples.size() < MAX_EXAMPLES) total.examples.push_back(e);
        }
    };
    std::vector<std::thread> pool;
    // A thread count of 0 still starts one worker.
    for (unsigned i = 0; i < std::max(1U, threads); ++i)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
    std::sort(total.examples.begin(), total.examples.end());
    return total;
}

// The index is narrowed to 32 bits; for the float sweeps it is the input's bit pattern.
void note_difference(SweepResult& r, std::uint64_t index) {
    ++r.differing;
    if (r.examples.size() < MAX_EXAMPLES) r.examples.push_back(static_cast<std::uint32_t>(index));
}

} // namespace

// a != a holds only for NaN, so NaNs of any sign or payload agree. +0 and -0 differ, since their
// bits differ.
bool same_result(float a, float b) {
    if (a != a && b != b) return true;
    return float_bits(a) == float_bits(b);
}

SweepResult sweep_all_floats(UnaryFunction ours, UnaryFunction reference, unsigned threads) {
    // The count is 64-bit so the last index, 0xffffffff, is reached without wrapping a 32-bit
    // counter.
    return in_parallel(std::uint64_t{1} << 32, threads,
                       [&](std::uint64_t begin, std::uint64_t end, SweepResult& r) {
                           for (std::uint64_t i = begin; i < end; ++i) {
                               const float x = float_from_bits(static_cast<std::uint32_t>(i));
                               if (!same_result(ours(x), reference(x))) note_difference(r, i);
                           }
                           r.compared += end - begin;
                       });
}

SweepResult sweep_batch_all_floats(BatchFunction batch, UnaryFunction reference, unsigned threads) {
    return in_parallel(std::uint64_t{1} << 32, threads,
                       [&](std::uint64_t begin, std::uint64_t end, SweepResult& r) {
                           // Two 2^20-float arrays (4 MiB each) are allocated per chunk inside
                           // whichever thread runs it.
                           std::vector<float> in(end - begin);
                           std::vector<float> out(end - begin);
                           for (std::uint64_t i = begin; i < end; ++i)
                               in[i - begin] = float_from_bits(static_cast<std::uint32_t>(i));
                           // The batch function receives the inputs in ascending bit order, one
                           // chunk at a time.
                           batch(in.data(), out.data(), in.size());
                           for (std::uint64_t i = begin; i < end; ++i) {
                               if (!same_result(out[i - begin], reference(in[i - begin])))
                                   note_difference(r, i);
                           }
                           r.compared += end - begin;
                       });
}

SweepResult sweep_pairs(BinaryFunction ours, BinaryFunction reference, std::uint64_t count,
                        const std::function<Pair(std::uint64_t)>& pair, unsigned threads) {
    return in_parallel(count, threads, [&](std::uint64_t begin, std::uint64_t end, SweepResult& r) {
        for (std::uint64_t i = begin; i < end; ++i) {
            const Pair p = pair(i);
            // Both functions take y first, in the argument order atan2 uses.
            if (!same_result(ours(p.y, p.x), reference(p.y, p.x))) note_difference(r, i);
        }
        r.compared += end - begin;
    });
}

} // namespace termdemo
