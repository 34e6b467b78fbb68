/*
 * Advances three Lorenz systems by explicit Euler steps and draws each one's ring-buffered trail,
 * projected with a slow turn about the vertical axis, over a radial glow painted to every pixel.
 * Every draw call steps each system a fixed number of times before drawing, so the trails depend
 * on how many frames were drawn, not on t; t sets only the turn. The beat's pulse brightens the
 * trails and wave2 zooms them, and the systems are drawn last to first.
 */
#include "scenes/lorenz.hpp"

#include "core/exact_math.hpp"
#include "core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace termdemo {

namespace {

constexpr float SIGMA = 10.0f;
constexpr float BETA = 2.6666667f;
constexpr float TIME_STEP = 0.005f;

// The background, black at v = 0.
Rgb glow_colour(float v) {
    return {round_byte(60.0f * v), round_byte(18.0f * v), round_byte(6.0f * v)};
}

// A trail point, dark amber at v = 0 to pale gold at v = 1.
Rgb trail_colour(float v) {
    return {round_byte(195.0f * v + 60.0f), round_byte(182.0f * v + 18.0f),
            round_byte(84.0f * v + 6.0f)};
}

// A dim red glow, (30, 9, 3) at the centre, fading to black at the corners.
void draw_glow(CellBuffer& buffer, float cx, float cy, float reach) {
    const std::size_t width = buffer.width();
    const std::size_t pixel_rows = 2 * buffer.height();
    for (std::size_t y = 0; y < pixel_rows; ++y) {
        const float ry = static_cast<float>(y) - cy;
        for (std::size_t x = 0; x < width; ++x) {
            const float rx = static_cast<float>(x) - cx;
            const float d = std::sqrt(rx * rx + ry * ry) / reach;
            const float v = clamp(0.5f * (1.0f - min_f(1.0f, d)), 0.0f, 1.0f);
            buffer.set_pixel(x, y, glow_colour(v));
        }
    }
}

struct View {
    float cx, cy; // the screen centre in pixels
    float s, c;   // the turn about the vertical axis
    float scale;
    float glow;
};

// The trail, oldest point first, so newer (brighter) points cover older ones.
void draw_trail(CellBuffer& buffer, const Attractor& attractor, const View& view) {
    const std::size_t width = buffer.width();
    const std::size_t pixel_rows = 2 * buffer.height();
    for (std::size_t i = 0; i < LORENZ_TRAIL_LENGTH; ++i) {
        const LorenzPoint& p = attractor.trail_point(i);
        const float sx = (p.x * view.c - p.y * view.s) * view.scale + view.cx;
        // z is shifted by 25 before scaling, and vertical distances take half the scale of
        // horizontal ones.
        const float sy = (p.z - 25.0f) * view.scale * 0.5f + view.cy;
        // Negative coordinates are dropped before the conversion to size_t; positions past the
        // buffer are dropped after it.
        if (sx < 0.0f || sy < 0.0f) continue;
        const auto px = saturating_cast<std::size_t>(sx);
        const auto py = saturating_cast<std::size_t>(sy);
        if (px >= width || py >= pixel_rows) continue;
        // The oldest point has age 0 and the newest 599/600, so before the pulse and brightness
        // factor v runs from 0.3 to about 1.
        const float age = static_cast<float>(i) / 600.0f;
        const float v = clamp((age * 0.7f + 0.3f + view.glow) * attractor.brightness, 0.0f, 1.0f);
        buffer.set_pixel(px, py, trail_colour(v));
    }
}

} // namespace

Attractor::Attractor(LorenzPoint start, float rho_, float brightness_)
    : x(start.x), y(start.y), z(start.z), rho(rho_), brightness(brightness_) {}

void Attractor::step() {
    // All three new coordinates are computed from the old position before any is stored, so the
    // update is simultaneous.
    const float nx = ((y - x) * SIGMA) * TIME_STEP + x;
    const float ny = (x * (rho - z) - y) * TIME_STEP + y;
    const float nz = (x * y - BETA * z) * TIME_STEP + z;
    x = nx;
    y = ny;
    z = nz;
    // Overwrites the oldest point; once head moves on, it again marks the oldest.
    trail[head] = {nx, ny, nz};
    head = (head + 1) % LORENZ_TRAIL_LENGTH;
}

LorenzState::LorenzState()
    : attractors{{
          Attractor({0.1f, 0.0f, 0.0f}, 28.0f, 1.0f),
          Attractor({0.0f, 0.1f, 0.0f}, 26.0f, 0.7f),
          Attractor({0.1f, 0.05f, 0.05f}, 25.0f, 0.5f),
      }} {
    for (Attractor& attractor : attractors) {
        // 1800 steps are three times the trail length, so every slot holds a real position.
        for (int n = 0; n < LORENZ_PRE_RUN_STEPS; ++n)
            attractor.step();
    }
}

void draw(LorenzState& state, CellBuffer& buffer, const SyncValues& sync, float t) {
    // The systems run 8 steps a frame however long the frame took, even when nothing shows.
    for (Attractor& attractor : state.attractors) {
        for (int n = 0; n < LORENZ_STEPS_PER_FRAME; ++n)
            attractor.step();
    }
    const std::size_t width = buffer.width();
    const std::size_t pixel_rows = 2 * buffer.height();
    // Checked after stepping, so a zero-sized buffer still advances the systems.
    if (width == 0 || pixel_rows == 0) return;

    const float cx = 0.5f * static_cast<float>(width);
    const float cy = 0.5f * static_cast<float>(pixel_rows);
    const float m = static_cast<float>(std::min(pixel_rows, width));
    const float s = exact_sin(0.2f * t);
    const float c = exact_cos(0.2f * t);
    const float zoom = 1.0f + 0.1f * clamp(sync.wave2, 0.0f, 1.0f);
    // With 84 columns and 40 pixel rows, m is 40 and the scale before zoom is 40 / 60, about 0.67.
    const float scale = zoom * (m / 60.0f);
    const float glow = 0.3f * clamp(sync.pulse, 0.0f, 1.0f);
    // The distance from the centre to a corner, so the glow reaches 0 exactly at the corners;
    // never below 1, so d stays finite.
    const float reach = max_f(1.0f, std::sqrt(cx * cx + cy * cy));

    draw_glow(buffer, cx, cy, reach);
    const View view{cx, cy, s, c, scale, glow};
    // The brightest system, attractor 0, goes on top.
    for (std::size_t a = LORENZ_ATTRACTORS; a-- > 0;)
        draw_trail(buffer, state.attractors[a], view);
}

} // namespace termdemo
