// The third scene: a flight down a swinging tube with shock rings on the beat.
#pragma once

#include "engine/buffer.hpp"
#include "music/score.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace termdemo {

// The scene's state, kept for the whole run.
struct TunnelState {
    std::optional<float> last_time; // demo time of the previous frame drawn
    float travel = 0.0f;            // distance flown down the tube, in ring units
    // One pixel row's working values, kept between frames so that a frame at an unchanged
    // size allocates nothing.
    struct Row {
        std::vector<float> distance; // from the axis
        std::vector<float> rings;    // the rings' sines
        std::vector<float> light;
        std::vector<float> lobes;     // the lobes' sines, for the lit pixels only
        std::vector<std::size_t> lit; // the columns bright enough to show
    } row;
};

// The tube's axis on the screen, in pixels: it swings around the centre with the beat's pulse.
// A pixel's angle around it is atan2(y - cy, x - cx).
struct TunnelAxis {
    float cx;
    float cy;
};
[[nodiscard]] TunnelAxis tunnel_axis(std::size_t width, std::size_t pixel_rows, float pulse,
                                     float t);

// The tube's colour at full light for demo time t: from a muted violet when the scene starts
// to a warm brown when it ends, reaching (200, 90, 30) at 70 s.
[[nodiscard]] Rgb tunnel_base_colour(float t);

// Flies down the tube by the time since the previous frame and draws it.
void draw(TunnelState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
