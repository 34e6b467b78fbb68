// The native cost of a frame at 160 x 45 cells, to set beside the web page's: the same demo
// times drawn with one persistent state, once as the terminal draws them (clear, sync values,
// scenes) and once with the page's picture of the cells as well. Prints one JSON object.
#include "scenes/timeline.hpp"
#include "web/page_player.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace termdemo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t COLS = 160;
constexpr std::size_t ROWS = 45;

// Every 0.05 s of the demo, so that every scene weighs as long as it lasts.
std::vector<float> demo_times() {
    std::vector<float> times;
    for (int i = 0; static_cast<float>(i) * 0.05f < BEAT_216_TIME; ++i)
        times.push_back(static_cast<float>(i) * 0.05f);
    return times;
}

template <typename Draw>
double mean_ms(const std::vector<float>& times, Draw draw) {
    const auto start = Clock::now();
    for (const float t : times)
        draw(t);
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    return spent.count() / static_cast<double>(times.size());
}

} // namespace

int main() {
    const std::vector<float> times = demo_times();
    auto state = std::make_unique<DemoState>();
    CellBuffer buffer(COLS, ROWS);
    const double draw = mean_ms(times, [&](float t) { draw_demo_frame(*state, buffer, t); });
    PagePlayer player(COLS, ROWS);
    const double picture = mean_ms(times, [&](float t) { player.draw(t, COLS, ROWS); });
    std::printf("{\"frames\": %zu, \"draw_ms\": %.4f, \"draw_and_picture_ms\": %.4f}\n",
                times.size(), draw, picture);
    return 0;
}
