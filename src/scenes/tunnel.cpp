#include "scenes/tunnel.hpp"

#include "core/exact_math.hpp"
#include "core/exact_math_batch.hpp"
#include "core/numeric.hpp"

#include <array>
#include <cmath>
#include <cstddef>

namespace termdemo {

namespace {

// Shading of an upper pixel by its light: middle dot, light, medium and dark shade, full block.
constexpr std::array<char32_t, 5> SHADE_BY_LIGHT = {U'\u00B7', U'\u2591', U'\u2592', U'\u2593',
                                                    FULL_BLOCK};

struct FrameConstants {
    float p;
    float cx; // the tube's axis, in pixels
    float cy;
    float reach; // distance from the top-left pixel to the axis
    Rgb base;
    float shock; // depth of the shock ring
    float brightness;
    float spin;
    float warm; // how far the warm flash mixes
};

FrameConstants frame_constants(std::size_t width, std::size_t pixel_rows, const SyncValues& sync,
                               float t) {
    const float p = sync.pulse;
    const auto [cx, cy] = tunnel_axis(width, pixel_rows, p, t);
    return {
        .p = p,
        .cx = cx,
        .cy = cy,
        .reach = std::sqrt(cx * cx + cy * cy),
        .base = tunnel_base_colour(t),
        .shock = (1.0f - p) * 1.6f,
        .brightness = 0.4f * sync.wave2 + 0.6f,
        .spin = 0.4f * t,
        .warm = min_f(1.0f, 0.5f * p),
    };
}

// A channel mapped for every 8-bit value, so a mix with a per-frame weight is one lookup.
using ChannelTable = std::array<std::uint8_t, 256>;

// c -> round((target - c) * m + c), the move of channel c towards target by m.
ChannelTable towards(float target, float m) {
    ChannelTable table;
    for (std::size_t c = 0; c < table.size(); ++c) {
        const float v = static_cast<float>(c);
        table[c] = round_byte((target - v) * m + v);
    }
    return table;
}

ChannelTable identity() {
    ChannelTable table;
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = static_cast<std::uint8_t>(c);
    return table;
}

// The warm flash of a kick, towards (255, 240, 220); no change without one.
std::array<ChannelTable, 3> warm_flash(const FrameConstants& f) {
    if (f.p > 0.01f)
        return {towards(255.0f, f.warm), towards(240.0f, f.warm), towards(220.0f, f.warm)};
    return {identity(), identity(), identity()};
}

// Pixels with less light are left as cleared.
constexpr float VISIBLE_LIGHT = 0.06f;

// The light v of every pixel of row dy (from the axis): rings, fall-off, shock ring and lobes.
// Below 0.06 the pixel is left as cleared (0 within half a pixel of the axis). In three
// passes: the rings' sines of the whole row, the light before the lobes, then the lobes' sines
// of the pixels bright enough to show.
void row_light(float dy, float travel, const FrameConstants& f, TunnelState::Row& row) {
    const std::size_t width = row.light.size();
    for (std::size_t x = 0; x < width; ++x) {
        const float dx = static_cast<float>(x) - f.cx;
        const float d = std::sqrt(dx * dx + dy * dy);
        row.distance[x] = d;
        row.rings[x] = d < 0.5f ? 0.0f : 1.4f * (travel + f.reach / d);
    }
    exact_sin_batch(row.rings.data(), row.rings.data(), width);
    row.lobes.clear();
    row.lit.clear();
    for (std::size_t x = 0; x < width; ++x) {
        const float d = row.distance[x];
        if (d < 0.5f) {
            row.light[x] = 0.0f;
            continue;
        }
        const float z = f.reach / d;
        const float rings = 0.5f * row.rings[x] + 0.5f;
        float i = (1.0f - 0.7f * min_f(1.0f, d / f.reach)) * rings;
        if (f.p > 0.01f) {
            const float e = std::fabs(z - f.shock);
            if (e < 0.35f) i = min_f(1.0f, i + (1.0f - e / 0.35f) * f.p * 1.2f);
        }
        i = i * f.brightness;
        row.light[x] = i;
        // The lobes scale i by a factor in [0.5, 1], so a dim pixel stays below the
        // threshold whatever its angle: no need to find it.
        if (i < VISIBLE_LIGHT) continue;
        const float dx = static_cast<float>(x) - f.cx;
        row.lobes.push_back(3.0f * (exact_atan2(dy, dx) + f.spin));
        row.lit.push_back(x);
    }
    exact_sin_batch(row.lobes.data(), row.lobes.data(), row.lobes.size());
    for (std::size_t k = 0; k < row.lit.size(); ++k) {
        float& v = row.light[row.lit[k]];
        v = (0.25f * row.lobes[k] + 0.75f) * v;
    }
}

// From the dark (8, 10, 24) at vc = 0 to the base colour at vc = 1, then the warm flash.
Rgb colour_of(float vc, const FrameConstants& f, const std::array<ChannelTable, 3>& warm) {
    const auto channel = [vc](std::uint8_t top, float floor) {
        return round_byte((static_cast<float>(top) - floor) * vc + floor);
    };
    return {warm[0][channel(f.base.r, 8.0f)], warm[1][channel(f.base.g, 10.0f)],
            warm[2][channel(f.base.b, 24.0f)]};
}

// Lifts a colour towards white by l.
Rgb lifted(Rgb c, float l) {
    const auto channel = [l](std::uint8_t from) {
        const float v = static_cast<float>(from);
        return round_byte((255.0f - v) * l + v);
    };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

} // namespace

TunnelAxis tunnel_axis(std::size_t width, std::size_t pixel_rows, float pulse, float t) {
    const float a = pulse * static_cast<float>(width) * 0.08f;
    const float s = exact_sin(0.7f * t);
    const float c = exact_cos(0.7f * t);
    return {c * a + 0.5f * static_cast<float>(width),
            0.5f * (a * s) + 0.5f * static_cast<float>(pixel_rows)};
}

Rgb tunnel_base_colour(float t) {
    const float k = clamp(t / 70.0f, 0.0f, 1.0f);
    return {round_byte(160.0f * k + 40.0f), round_byte(20.0f * k + 70.0f),
            round_byte(-130.0f * k + 160.0f)};
}

void draw(TunnelState& state, CellBuffer& buffer, const SyncValues& sync, float t) {
    state.travel = state.travel + (5.0f * sync.wave2 + 1.2f) * frame_dt(state.last_time, t);
    const std::size_t width = buffer.width();
    const std::size_t pixel_rows = 2 * buffer.height();
    if (width == 0 || pixel_rows == 0) return;

    const FrameConstants f = frame_constants(width, pixel_rows, sync, t);
    const std::array<ChannelTable, 3> warm = warm_flash(f);
    // Rows from the top: a cell's lower pixel is written after its upper one and turns its
    // glyph back into the half block.
    TunnelState::Row& row = state.row;
    for (std::vector<float>* v : {&row.distance, &row.rings, &row.light})
        v->resize(width);
    for (std::size_t y = 0; y < pixel_rows; ++y) {
        const bool upper = y % 2 == 0;
        row_light(static_cast<float>(y) - f.cy, state.travel, f, row);
        for (std::size_t x = 0; x < width; ++x) {
            const float v = row.light[x];
            if (v < VISIBLE_LIGHT) continue;
            const float vc = min_f(1.0f, v);
            const Rgb colour = colour_of(vc, f, warm);
            if (upper) {
                // The upper pixel also picks a shading glyph and is lifted towards white.
                Cell& cell = *buffer.cell_mut(x, y / 2);
                cell.glyph = SHADE_BY_LIGHT[round_byte(4.0f * vc)];
                cell.fg = lifted(colour, min_f(1.0f, 0.3f * v));
            } else {
                buffer.set_pixel(x, y, colour);
            }
        }
    }
}

} // namespace termdemo
