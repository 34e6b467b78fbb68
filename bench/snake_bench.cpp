// The snake scene's worst frame: the one right after a jump back, which resets the three
// snakes and replays their simulation from step 0 up to the new time.
#include "engine/buffer.hpp"
#include "engine/renderer.hpp"
#include "music/score.hpp"
#include "scenes/snake_renderer.hpp"
#include "scenes/timeline.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace termdemo;

// Near the scene's end, then a little back: the replay takes 141 steps per snake.
constexpr float LATE_TIME = 82.28f;
constexpr float SEEK_TARGET = 82.0f;

// draw_frame + render of the frame after the jump back. The untimed frame before it takes
// the snakes to the scene's end and lets the renderer hold a frame to diff against.
void BM_SnakeFrameAfterBackwardSeek(benchmark::State& bench) {
    const auto width = static_cast<std::size_t>(bench.range(0));
    const auto height = static_cast<std::size_t>(bench.range(1));
    const int null_fd = ::open("/dev/null", O_WRONLY);
    auto state = std::make_unique<DemoState>();
    CellBuffer buffer(width, height);
    Renderer renderer(null_fd);
    const SyncValues late_sync = sync_values(LATE_TIME);
    const SyncValues target_sync = sync_values(SEEK_TARGET);
    for (auto _ : bench) {
        bench.PauseTiming();
        buffer.clear();
        draw_frame(*state, buffer, late_sync, LATE_TIME);
        benchmark::DoNotOptimize(renderer.render(buffer));
        bench.ResumeTiming();

        buffer.clear();
        draw_frame(*state, buffer, target_sync, SEEK_TARGET);
        benchmark::DoNotOptimize(renderer.render(buffer));
    }
    ::close(null_fd);
}
BENCHMARK(BM_SnakeFrameAfterBackwardSeek)
    ->Args({84, 20})
    ->Args({200, 60})
    ->Args({400, 120})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMicrosecond);

// The replay alone: three snakes from a reset to the scene's last step.
void BM_SnakeReplay(benchmark::State& bench) {
    SnakeScene scene;
    for (auto _ : bench) {
        for (Snake& snake : scene.snakes) {
            snake.last_step_time.reset();
            advance(snake, LATE_TIME);
        }
        benchmark::DoNotOptimize(scene.snakes);
    }
}
BENCHMARK(BM_SnakeReplay)->Unit(benchmark::kMicrosecond);

} // namespace
