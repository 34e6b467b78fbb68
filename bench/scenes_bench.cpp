// The cost of one frame of each scene (draw_frame + render) and of the sync values.
#include "engine/buffer.hpp"
#include "engine/renderer.hpp"
#include "music/score.hpp"
#include "scenes/timeline.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace termdemo;

// A kick step inside each scene's window: the frames measured are the 0.1 s after it, where
// the scenes react to the beat (the spike ball shoots its spikes, the finale glitches).
constexpr std::int64_t SCENE_KICK_STEPS[SCENE_COUNT] = {
    96,  // starfield, bar 6
    160, // plasma, bar 10
    256, // tunnel, bar 16
    416, // lorenz, bar 26
    512, // spike ball, bar 32
    640, // snake, bar 40
    800, // finale, bar 50
};
constexpr float MEASURED_SPAN = 0.1f;

// Draws and renders frames of one scene at one size, advancing time by one frame each
// iteration so the renderer writes a realistic difference.
void BM_Frame(benchmark::State& bench) {
    const auto scene = static_cast<std::size_t>(bench.range(0));
    const auto width = static_cast<std::size_t>(bench.range(1));
    const auto height = static_cast<std::size_t>(bench.range(2));
    const int null_fd = ::open("/dev/null", O_WRONLY);
    auto state = std::make_unique<DemoState>();
    CellBuffer buffer(width, height);
    Renderer renderer(null_fd);
    const float start = step_time(SCENE_KICK_STEPS[scene]);
    float t = start;
    for (auto _ : bench) {
        draw_demo_frame(*state, buffer, t);
        benchmark::DoNotOptimize(renderer.render(buffer));
        t += 1.0f / 60.0f;
        if (t > start + MEASURED_SPAN) t = start;
    }
    ::close(null_fd);
}

void frame_args(benchmark::internal::Benchmark* b) {
    for (int scene = 0; scene < static_cast<int>(SCENE_COUNT); ++scene) {
        for (const auto& [w, h] : {std::pair{84, 20}, {200, 60}, {400, 120}}) {
            b->Args({scene, w, h});
        }
    }
}
BENCHMARK(BM_Frame)
    ->Apply(frame_args)
    ->ArgNames({"scene", "w", "h"})
    ->Unit(benchmark::kMicrosecond);

void BM_SyncValues(benchmark::State& bench) {
    float t = 0.0f;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(sync_values(t));
        t += 0.0001f;
        if (t > 92.0f) t = 0.0f;
    }
}
BENCHMARK(BM_SyncValues);

} // namespace
