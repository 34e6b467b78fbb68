// Depth-tested lines for the scenes drawn in perspective (the spike ball and the snakes).
//
// A line is walked pixel by pixel between its rounded ends; its colour and depth run from
// one end to the other, and a pixel is written only where the line is strictly nearer than
// what the depth buffer holds there, so nearer parts hide farther ones whatever the drawing
// order.
#pragma once

#include "engine/buffer.hpp"

#include <span>

namespace termdemo {

// A point on screen: pixel column and row (unrounded, row 0 at the top) and the distance
// along the view axis (smaller is nearer).
struct DepthPoint {
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
};

// Per channel round((to - from) x u + from).
[[nodiscard]] Rgb blend(Rgb from, Rgb to, float u);

// The glyph of a line running dx, dy on screen (y grows downward): "|" when more than twice
// as steep as wide, "-" when more than twice as wide as steep or too short to have a
// direction, otherwise a diagonal. Both slope tests are strict: an exact diagonal, or one
// exactly twice as steep as it is wide, gets a diagonal glyph.
[[nodiscard]] char32_t line_glyph(float dx, float dy);

// Draws the line from a to b with `glyph`, its colour running from colour_a to colour_b and
// its depth from a's to b's. Each end is rounded to a whole pixel and kept within one screen
// beyond the edges; pixels off the buffer are skipped, and a line with an end that is not
// finite is not drawn. `depth` holds one entry per pixel, row-major, width x 2 height.
void draw_depth_line(std::span<float> depth, CellBuffer& buffer, DepthPoint a, DepthPoint b,
                     char32_t glyph, Rgb colour_a, Rgb colour_b);

} // namespace termdemo
