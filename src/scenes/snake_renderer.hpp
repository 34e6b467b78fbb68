// The picture of the sixth scene, and the scene's state and per-frame entry.
//
// A wireframe box of ASCII line glyphs, spinning in perspective and squashed by the kick,
// with the snakes (snake.hpp) inside as shaded lines of dark-shade glyphs, '@' on each head
// and '*' on each food cell. Every pixel is depth-tested, so nearer parts hide farther ones
// whatever the drawing order.
#pragma once

#include "engine/buffer.hpp"
#include "engine/depth_buffer.hpp"
#include "engine/depth_line.hpp"
#include "music/score.hpp"
#include "scenes/snake.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace termdemo {

// A projected point with its colour.
struct ScreenPoint : DepthPoint {
    Rgb colour;
};

// The scene's state, kept for the whole run.
struct SnakeScene {
    DepthBuffer depth; // one entry per pixel, row-major, W x 2H
    std::array<Snake, 3> snakes{Snake{0, {0, 0, 0}}, Snake{1, {7, 7, 7}}, Snake{2, {7, 0, 0}}};
    std::optional<float> last_time; // of the previous frame drawn
    float kick_spin = 0.0f;         // beat envelope added to the camera angles
    float kick_squash = 0.0f;       // beat envelope that squashes the box

    // Each snake's projected body, kept between frames only for its storage.
    std::array<std::vector<ScreenPoint>, 3> points;
};

// The view of one frame: the screen centre and scale and the three rotation angles.
struct Camera {
    float cx;
    float cy;
    float scale;
    float sa, ca; // about the x axis
    float sb, cb; // about the y axis
    float sc, cc; // in the screen plane

    // The camera for a buffer of width x height cells (2 x height pixel rows).
    Camera(std::size_t width, std::size_t height, float a, float b, float c);

    // Projects the space point (x, y, z); the colour is left black.
    [[nodiscard]] ScreenPoint project(float x, float y, float z) const;
};

// Lets both beat envelopes decay over the time since the previous frame and jump up with
// the pulse; records t as that frame's time.
void update_kicks(SnakeScene& scene, float pulse, float t);

// Draws the box and the snakes as they stand.
void render_snakes(SnakeScene& scene, CellBuffer& buffer, float pulse, float t);

// Writes the single pixel under p (coordinates truncated) in p's colour, depth-tested.
void plot_marker(std::span<float> depth, CellBuffer& buffer, const ScreenPoint& p, char32_t glyph);

// Advances the snakes to demo time t and draws one frame. Of the sync values only the
// pulse is read.
void draw(SnakeScene& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
