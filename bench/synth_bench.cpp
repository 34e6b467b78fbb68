// The cost of rendering the whole track, which the viewer waits for before the first frame,
// and that cost as a share of a literal render (sample by sample, each function one call to
// the C library) timed once in the same run.
#include "music/synth.hpp"
#include "support/literal_track.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace termdemo;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double literal_render_seconds() {
    const Clock::time_point start = Clock::now();
    const Track track = test::render_track_literally<test::LibmMaths>();
    benchmark::DoNotOptimize(track.data());
    return seconds_since(start);
}

void BM_RenderTrack(benchmark::State& bench) {
    static const double literal = literal_render_seconds();
    const Clock::time_point start = Clock::now();
    for (auto _ : bench) {
        const SharedTrack track = render_track();
        benchmark::DoNotOptimize(track->data());
    }
    const double each = seconds_since(start) / static_cast<double>(bench.iterations());
    bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(TRACK_SAMPLES));
    bench.counters["literal_s"] = literal;
    bench.counters["of_literal"] = each / literal;
}
BENCHMARK(BM_RenderTrack)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
