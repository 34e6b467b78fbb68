// The cost of rendering the whole track, which the viewer waits for before the first frame.
#include "music/synth.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace termdemo;

void BM_RenderTrack(benchmark::State& bench) {
    for (auto _ : bench) {
        const SharedTrack track = render_track();
        benchmark::DoNotOptimize(track->data());
    }
    bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(TRACK_SAMPLES));
}
BENCHMARK(BM_RenderTrack)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
