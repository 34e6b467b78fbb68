#include "scenes/spike_ball.hpp"

#include "core/numeric.hpp"
#include "core/panic.hpp"
#include "engine/depth_line.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace termdemo {

namespace {

constexpr float PI = 3.14159265f;
constexpr float TAU = 6.2831855f;
constexpr float CAMERA_DISTANCE = 4.2f; // from the ball's centre; the ball's radius is k
constexpr float FOCAL = 2.6f;
constexpr float NEAREST_DEPTH = 0.1f;
constexpr float ENVELOPE_TIME = 0.13f;
constexpr float SPIKE_THRESHOLD = 1.1920929e-7f;
constexpr Rgb SPIKE_BASE_COLOUR{120, 40, 12}; // dark brown at the ball's surface
constexpr float FAR = DepthBuffer::FAR;

// The colour of the spike tips in each section of the song, before the pulse brightens it.
constexpr std::array<float, SECTION_COUNT> SECTION_RED = {180.0f, 220.0f, 255.0f,
                                                          120.0f, 255.0f, 200.0f};
constexpr std::array<float, SECTION_COUNT> SECTION_GREEN = {180.0f, 170.0f, 180.0f,
                                                            160.0f, 200.0f, 140.0f};
constexpr std::array<float, SECTION_COUNT> SECTION_BLUE = {220.0f, 110.0f, 90.0f,
                                                           200.0f, 90.0f,  220.0f};

// A point of the ball: where it shows on screen, its depth, and its turned position.
struct Vertex {
    float x;
    float y;
    float depth;
    float rx;
    float ry;
    float rz;
};
using Vertices = std::array<Vertex, SPIKE_BALL_VERTICES>;

// What every point and spike of one frame shares.
struct Frame {
    std::size_t width;
    std::size_t pixel_rows;
    float cx;
    float cy;
    float radius; // of the ball on screen, before perspective
    float k;      // the ball's scale
};

// The 128 points on the unit sphere, 8 rings of 16, turned by b and then by a, in
// perspective.
Vertices project_vertices(const Frame& frame, float a, float b) {
    const float sa = std::sin(a);
    const float ca = std::cos(a);
    const float sb = std::sin(b);
    const float cb = std::cos(b);
    Vertices vertices{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < SPIKE_BALL_RINGS; ++i) {
        const float theta = (static_cast<float>(i) + 0.5f) * 0.125f * PI;
        const float sin_theta = std::sin(theta);
        const float cos_theta = std::cos(theta);
        for (std::size_t j = 0; j < SPIKE_BALL_RING_POINTS; ++j) {
            const float phi = static_cast<float>(j) * 0.0625f * TAU;
            const float ux = sin_theta * std::cos(phi);
            const float uy = cos_theta;
            const float us = sin_theta * std::sin(phi);
            const float x = cb * ux + sb * us;
            const float zb = cb * us - sb * ux;
            const float y = ca * uy - sa * zb;
            const float z = sa * uy + ca * zb;
            const float h = CAMERA_DISTANCE - frame.k * z;
            const float q = FOCAL / max_f(h, NEAREST_DEPTH);
            const float screen_x = frame.cx + frame.radius * (q * (frame.k * x));
            const float screen_y = frame.cy - frame.radius * (q * (frame.k * y));
            vertices[n++] = {screen_x, screen_y, h, x, y, z};
        }
    }
    return vertices;
}

// Solid points, dark red at the back to orange at the front, behind the depth test.
void draw_points(CellBuffer& buffer, std::span<float> depth, const Frame& frame,
                 const Vertices& vertices) {
    float zmin = FAR;
    float zmax = -FAR;
    for (const Vertex& v : vertices) {
        if (!std::isfinite(v.depth)) continue;
        zmin = std::min(zmin, v.depth);
        zmax = std::max(zmax, v.depth);
    }
    const float span = max_f(zmax - zmin, 0.001f);
    for (const Vertex& v : vertices) {
        const float near = 1.0f - clamp((v.depth - zmin) / span, 0.0f, 1.0f);
        const Rgb colour{round_byte(140.0f * near + 60.0f), round_byte(52.0f * near + 18.0f),
                         round_byte(12.0f * near + 6.0f)};
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || v.x < 0.0f || v.y < 0.0f) continue;
        const auto px = saturating_cast<std::size_t>(v.x);
        const auto py = saturating_cast<std::size_t>(v.y);
        if (px >= frame.width || py >= frame.pixel_rows) continue;
        float& stored = depth[py * frame.width + px];
        if (stored > v.depth) {
            stored = v.depth;
            buffer.set_pixel_solid(px, py, colour);
        }
    }
}

// Every point shoots a spike along its radius, the ball grown by the envelope at the tips.
void draw_spikes(CellBuffer& buffer, std::span<float> depth, const Frame& frame,
                 const Vertices& vertices, float envelope, Rgb tip_colour) {
    const float grown = frame.k + envelope;
    for (const Vertex& v : vertices) {
        const float h = CAMERA_DISTANCE - v.rz * grown;
        const float q = FOCAL / max_f(h, NEAREST_DEPTH);
        const float tip_x = frame.cx + frame.radius * (q * (grown * v.rx));
        const float tip_y = frame.cy - frame.radius * (q * (grown * v.ry));
        draw_spike(buffer, depth, {v.x, v.y, v.depth}, {tip_x, tip_y, h}, tip_colour);
    }
}

} // namespace

void draw_spike(CellBuffer& buffer, std::span<float> depth, SpikeEnd from, SpikeEnd to,
                Rgb tip_colour) {
    draw_depth_line(depth, buffer, from, to, line_glyph(to.x - from.x, to.y - from.y),
                    SPIKE_BASE_COLOUR, tip_colour);
}

void draw(SpikeBallState& state, CellBuffer& buffer, const SyncValues& sync, float t) {
    const float p = sync.pulse;
    const float w = sync.wave2;

    // The envelope jumps up with the pulse and falls back with a time constant of 0.13 s.
    const float dt = frame_dt(state.last_time, t);
    const float target = 0.9f * p;
    float envelope = state.spike_envelope;
    envelope = envelope + (target - envelope) * (1.0f - std::exp(dt / -ENVELOPE_TIME));
    envelope = max_f(target, envelope);
    state.spike_envelope = envelope;

    const std::size_t width = buffer.width();
    const std::size_t pixel_rows = 2 * buffer.height();
    if (width == 0 || pixel_rows == 0) return;
    const std::span<float> depth = state.depth.reset(width, pixel_rows);

    const float radius = 0.36f * static_cast<float>(std::min(width, pixel_rows));
    const Frame frame{width,
                      pixel_rows,
                      0.5f * static_cast<float>(width),
                      0.5f * static_cast<float>(pixel_rows),
                      radius,
                      0.05f * w + 1.0f};
    const float boost = 6.0f * clamp(p, 0.0f, 1.0f);
    state.spin_a += 0.27f * boost * dt;
    state.spin_b += 0.6f * boost * dt;
    const float mix = clamp(0.5f * p, 0.0f, 1.0f);
    if (sync.section >= SECTION_COUNT) panic("spike ball: section index out of range");
    const float red = SECTION_RED[sync.section];
    const float green = SECTION_GREEN[sync.section];
    const float blue = SECTION_BLUE[sync.section];
    const Rgb tip_colour{round_byte((255.0f - red) * mix + red),
                         round_byte((200.0f - green) * mix + green),
                         round_byte((90.0f - blue) * mix + blue)};
    const float speed = 0.3f * w + 1.0f;
    const float a = state.spin_a + 0.27f * t * speed;
    const float b = state.spin_b + 0.6f * t * speed;

    const Vertices vertices = project_vertices(frame, a, b);
    draw_points(buffer, depth, frame, vertices);
    if (envelope > SPIKE_THRESHOLD) {
        draw_spikes(buffer, depth, frame, vertices, envelope, tip_colour);
    }
}

} // namespace termdemo
