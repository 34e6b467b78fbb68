/*
 * Draws depth-tested lines into a cell buffer's pixel grid, which has two pixel rows per cell row.
 * Each end is rounded and clamped, then a Bresenham walk visits every pixel from end a to end b.
 * Each visited pixel inside the buffer gets its depth and colour from the step fraction u, and is
 * written only where it is strictly nearer than the stored depth. line_glyph picks the character
 * from the slope, and blend mixes the two end colours. The depth span must hold exactly width ×
 * 2·height entries, or the call panics.
 */
#include "engine/depth_line.hpp"

#include "core/numeric.hpp"
#include "core/panic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace termdemo {

namespace {

// Shorter than this in both directions, a line has no slope to show.
constexpr float ZERO_LENGTH = 1.1920929e-07f;

float channel(std::uint8_t c) {
    return static_cast<float>(c);
}

// A line end in whole pixels, at most one screen beyond each edge.
std::int64_t whole_pixel(float v, std::int64_t size) {
    // The rounded end is cast to 32 bits and then clamped to [-size, 2·size], which keeps the
    // walk's length bounded by the screen size. For example, with width 80 an end at x = 1000
    // becomes 160.
    return std::clamp<std::int64_t>(saturating_cast<std::int32_t>(std::round(v)), -size, 2 * size);
}

} // namespace

Rgb blend(Rgb from, Rgb to, float u) {
    const auto mix = [u](std::uint8_t a, std::uint8_t b) {
        // u = 0 gives `from` and u = 1 gives `to`. For example, a = 10, b = 20 and u = 0.3 give
        // 13.
        return round_byte((channel(b) - channel(a)) * u + channel(a));
    };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

char32_t line_glyph(float dx, float dy) {
    const float adx = std::abs(dx);
    const float ady = std::abs(dy);
    // Both components are under the epsilon, so the line has no direction to show.
    if (adx < ZERO_LENGTH && ady < ZERO_LENGTH) return U'-';
    if (ady > 2.0f * adx) return U'|';
    if (adx > 2.0f * ady) return U'-';
    // Because y grows downward, equal signs mean the line runs down-right or up-left. For example,
    // dx = 3 and dy = 2 pass neither twice test and are both positive, so the result is '\'.
    return (dx > 0.0f) == (dy > 0.0f) ? U'\\' : U'/';
}

void draw_depth_line(std::span<float> depth, CellBuffer& buffer, DepthPoint a, DepthPoint b,
                     char32_t glyph, Rgb colour_a, Rgb colour_b) {
    const auto width = static_cast<std::int64_t>(buffer.width());
    const auto rows = static_cast<std::int64_t>(2 * buffer.height());
    // The pixel grid has 2·height rows because each cell holds an upper and a lower pixel.
    if (depth.size() != buffer.width() * 2 * buffer.height()) {
        panic("depth buffer of the wrong size for the picture");
    }
    // Rounding or clamping a NaN or infinite end would give a meaningless pixel, so the whole line
    // is skipped.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
        return;
    }

    // Bresenham's walk from end a to end b.
    const std::int64_t x0 = whole_pixel(a.x, width);
    const std::int64_t y0 = whole_pixel(a.y, rows);
    const std::int64_t x1 = whole_pixel(b.x, width);
    const std::int64_t y1 = whole_pixel(b.y, rows);
    const std::int64_t dx = std::abs(x1 - x0);
    const std::int64_t dy = std::abs(y1 - y0);
    const std::int64_t sx = x1 > x0 ? 1 : -1;
    const std::int64_t sy = y1 > y0 ? 1 : -1;
    std::int64_t err = dx - dy;
    // At least 1, so a line whose ends round to the same pixel divides by 1 and gets u = 0.
    const auto steps = static_cast<float>(std::max({std::int64_t{1}, dx, dy}));

    std::int64_t x = x0;
    std::int64_t y = y0;
    for (std::int64_t s = 0;; ++s) {
        if (x >= 0 && y >= 0 && x < width && y < rows) {
            // s reaches `steps` exactly at end b, so u runs from 0 at a to 1 at b; the clamp
            // guards the float division.
            const float u = clamp(static_cast<float>(s) / steps, 0.0f, 1.0f);
            const float d = u * (b.depth - a.depth) + a.depth;
            float& stored = depth[static_cast<std::size_t>(y * width + x)];
            // The comparison is strict, so a pixel at equal depth keeps what was drawn first.
            if (stored > d) {
                stored = d;
                buffer.set_pixel_glyph(static_cast<std::size_t>(x), static_cast<std::size_t>(y),
                                       blend(colour_a, colour_b, u), glyph);
            }
        }
        // The break comes after the end pixel has been drawn, so both ends are included. The ends
        // are whole-pixel integers, so the walk always lands on (x1, y1).
        if (x == x1 && y == y1) break;
        const std::int64_t e2 = 2 * err;
        // Both branches can fire in one step, which gives a diagonal move.
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

} // namespace termdemo
