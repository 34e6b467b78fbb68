// The cost of the song clock's answers, as the synthesiser asks them: once per voice for
// every audio sample of the track.
#include "music/score.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace termdemo;

constexpr float SAMPLE_STEP = 1.0f / 44100.0f;
constexpr float SONG_END = 92.57143f;

void BM_LastHitTime(benchmark::State& bench) {
    const auto voice = static_cast<Voice>(bench.range(0));
    float t = 0.0f;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(last_hit_time(voice, t));
        t += SAMPLE_STEP;
        if (t > SONG_END) t = 0.0f;
    }
}
BENCHMARK(BM_LastHitTime)->DenseRange(0, VOICE_COUNT - 1)->ArgName("voice");

} // namespace
