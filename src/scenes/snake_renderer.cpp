/*
 * Draws the snake scene each frame. draw first lets the two beat envelopes decay and rise with the
 * pulse, then advances every snake to t, and only then renders, because the camera angles and the
 * box squash read those envelopes. render_snakes resets one depth entry per pixel (width x
 * 2·height) and passes that one span to every box edge, body line and marker, so nearer pixels win
 * whatever the order they are drawn in. Camera turns each space point into pixel coordinates and a
 * depth d, where a smaller d is nearer.
 */
#include "scenes/snake_renderer.hpp"

#include "core/exact_math.hpp"
#include "core/numeric.hpp"
#include "core/panic.hpp"

#include <algorithm>
#include <cmath>

namespace termdemo {

namespace {

constexpr float CAMERA_DISTANCE = 4.2f;
constexpr float FOCAL_FACTOR = 2.6f;
// Floor for the depth in the perspective divide, so a point at or behind the eye still gets a
// finite factor, at most 2.6 / 0.1 = 26.
constexpr float NEAREST_DEPTH = 0.1f; // for the divide
constexpr float SCREEN_SCALE = 0.42f; // of min(W, 2H)
constexpr float GRID_HALF_SIZE = 0.78f;
// Time constant of both kick envelopes: after 0.18 s with no new pulse they have fallen to about
// 37% of their value.
constexpr float KICK_DECAY = 0.18f; // seconds
// Keeps the depth range above zero so edge_colour never divides by zero when the corners' depths
// coincide.
constexpr float DEPTH_RANGE_FLOOR = 0.001f;

constexpr char32_t BODY_GLYPH = U'\u2593'; // dark shade
constexpr char32_t HEAD_GLYPH = U'@';
constexpr char32_t FOOD_GLYPH = U'*';

// Signs of the half-extents of the eight box corners.
constexpr std::array<std::array<int, 3>, 8> CORNER_SIGNS = {{
    {-1, -1, -1},
    {+1, -1, -1},
    {+1, +1, -1},
    {-1, +1, -1},
    {-1, -1, +1},
    {+1, -1, +1},
    {+1, +1, +1},
    {-1, +1, +1},
}};

// Corner pairs joined by the twelve edges. The first four trace the face with z sign -1 (corners 0
// to 3), the next four trace the +1 face, and the last four join each corner to its partner across
// z.
constexpr std::array<std::array<std::size_t, 2>, 12> BOX_EDGES = {{
    {0, 1},
    {1, 2},
    {2, 3},
    {3, 0},
    {4, 5},
    {5, 6},
    {6, 7},
    {7, 4},
    {0, 4},
    {1, 5},
    {2, 6},
    {3, 7},
}};

struct SnakeColours {
    Rgb tail;
    Rgb head;
};
// Tail and head colours per snake, indexed by Snake::index, which is 0, 1 or 2 for the scene's
// three snakes.
constexpr std::array<SnakeColours, 3> SNAKE_COLOURS = {{
    {{180, 100, 0}, {255, 230, 70}},
    {{10, 100, 140}, {80, 230, 240}},
    {{120, 20, 150}, {240, 90, 230}},
}};

// The nearest corner is bright orange, the farthest a dark brown.
Rgb edge_colour(float depth, float dmin, float range) {
    // The nearest corner gives n = 1 and the colour (200, 70, 18). The farthest gives n = 0 and
    // (60, 18, 6).
    const float n = 1.0f - clamp((depth - dmin) / range, 0.0f, 1.0f);
    return {round_byte(140.0f * n + 60.0f), round_byte(52.0f * n + 18.0f),
            round_byte(12.0f * n + 6.0f)};
}

void draw_box(std::span<float> depth, CellBuffer& buffer, const Camera& camera, float squash) {
    // The kick widens x, flattens y and stretches z a little. At squash 0.35 the half-extents are
    // 1.35, 0.755 and 1.07.
    const float ex = 1.0f + squash;
    const float ey = 1.0f - 0.7f * squash;
    const float ez = 1.0f + 0.2f * squash;
    const auto signed_extent = [](int sign, float extent) { return sign < 0 ? -extent : extent; };

    std::array<ScreenPoint, 8> corners;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto& s = CORNER_SIGNS[i];
        corners[i] = camera.project(signed_extent(s[0], ex), signed_extent(s[1], ey),
                                    signed_extent(s[2], ez));
    }
    float dmin = corners[0].depth;
    float dmax = corners[0].depth;
    for (const ScreenPoint& p : corners) {
        dmin = min_f(dmin, p.depth);
        dmax = max_f(dmax, p.depth);
    }
    const float range = max_f(dmax - dmin, DEPTH_RANGE_FLOOR);

    for (const auto& [i, j] : BOX_EDGES) {
        const ScreenPoint& a = corners[i];
        const ScreenPoint& b = corners[j];
        // Each edge gets the line glyph for its on-screen slope and fades between the colours set
        // by its two ends' depths.
        draw_depth_line(depth, buffer, a, b, line_glyph(b.x - a.x, b.y - a.y),
                        edge_colour(a.depth, dmin, range), edge_colour(b.depth, dmin, range));
    }
}

// A grid coordinate's cell centre in space: -0.6825 to 0.6825, inside the box.
float grid_to_space(std::int32_t g) {
    // This is (g + 0.5) / 8 of the span 2 × 0.78, offset by -0.78. For example, g = 0 gives
    // -0.6825.
    return ((static_cast<float>(g) + 0.5f) * 0.125f * 2.0f) * GRID_HALF_SIZE - GRID_HALF_SIZE;
}

ScreenPoint project_cell(const Camera& camera, const GridPos& cell) {
    return camera.project(grid_to_space(cell.x), grid_to_space(cell.y), grid_to_space(cell.z));
}

// The projected body, tail to head, shaded from the tail colour to the head colour.
void build_points(std::vector<ScreenPoint>& points, const Camera& camera, const Snake& snake) {
    const SnakeColours& colours = SNAKE_COLOURS[snake.index];
    const std::size_t m = snake.body.size();
    points.clear();
    for (std::size_t i = 0; i < m; ++i) {
        // u runs from 0 at the tail to 1 at the head, so a 5-cell body gives cell 2 u = 0.5. A
        // one-cell body takes the head colour.
        float u = m >= 2 ? static_cast<float>(i) / static_cast<float>(m - 1) : 1.0f;
        u = min_f(u, 1.0f);
        ScreenPoint p = project_cell(camera, snake.body[i]);
        p.colour = blend(colours.tail, colours.head, u);
        points.push_back(p);
    }
}

// Pale yellow, warming a little on a kick.
Rgb food_colour(float pulse) {
    // A pulse of 0 gives (255, 230, 160). Any pulse of 2 or more saturates v at 1 and gives (255,
    // 200, 90).
    const float v = clamp(0.5f * pulse, 0.0f, 1.0f);
    return {round_byte(255.0f), round_byte(230.0f - 30.0f * v), round_byte(160.0f - 70.0f * v)};
}

} // namespace

// Pixel rows are twice the cell rows, so the centre's y and the scale use 2 × height. An 80 x 24
// buffer gives centre (40, 24) and scale min(80, 48) × 0.42 = 20.16.
Camera::Camera(std::size_t width, std::size_t height, float a, float b, float c)
    : cx(static_cast<float>(width) * 0.5f), cy(static_cast<float>(2 * height) * 0.5f),
      scale(static_cast<float>(std::min(width, 2 * height)) * SCREEN_SCALE), sa(exact_sin(a)),
      ca(exact_cos(a)), sb(exact_sin(b)), cb(exact_cos(b)), sc(exact_sin(c)), cc(exact_cos(c)) {}

ScreenPoint Camera::project(float x, float y, float z) const {
    // About the x axis, then the y axis (which gives the depth), then in the screen plane.
    const float y1 = ca * y - sa * z;
    const float z1 = sa * y + ca * z;
    const float x2 = cb * x + sb * z1;
    // d is the distance along the view axis from the eye at CAMERA_DISTANCE. The space origin sits
    // at d = 4.2 and projects to the screen centre.
    const float d = sb * x - cb * z1 + CAMERA_DISTANCE;
    const float sx = cc * x2 - sc * y1;
    const float sy = sc * x2 + cc * y1;
    const float f = FOCAL_FACTOR / max_f(d, NEAREST_DEPTH);
    // Screen y grows downwards, hence the minus sign. The depth d is the value the depth test
    // compares.
    return {cx + sx * f * scale, cy - sy * f * scale, d, {}};
}

void update_kicks(SnakeScene& scene, float pulse, float t) {
    const float dt = frame_dt(scene.last_time, t);
    // k is the fraction of each envelope lost over dt. With dt = 0.18 s, k ≈ 0.63, so a spin of
    // 0.5 falls to about 0.18 before the pulse may raise it.
    const float k = 1.0f - exact_exp(dt / -KICK_DECAY);
    scene.kick_spin = scene.kick_spin + k * (0.0f - scene.kick_spin);
    scene.kick_squash = scene.kick_squash + k * (0.0f - scene.kick_squash);
    // The pulse only raises the envelopes and never lowers them, so they stay at least 0.5 and
    // 0.35 times the current pulse.
    if (0.5f * pulse > scene.kick_spin) scene.kick_spin = 0.5f * pulse;
    if (0.35f * pulse > scene.kick_squash) scene.kick_squash = 0.35f * pulse;
}

void render_snakes(SnakeScene& scene, CellBuffer& buffer, float pulse, float t) {
    const std::size_t width = buffer.width();
    const std::size_t rows = 2 * buffer.height();
    // An empty buffer returns before the depth buffer is reset, so the depth buffer is never sized
    // to zero.
    if (width == 0 || rows == 0) return;

    const std::span<float> depth = scene.depth.reset(width, rows);

    // The angles turn steadily with t, and the spin envelope adds a jolt on each kick, 1.3 times
    // stronger about the y axis.
    const float a = 0.55f * t + scene.kick_spin;
    const float b = 1.3f * scene.kick_spin + 0.4f * t;
    const float c = 0.2f * t;
    const Camera camera(width, buffer.height(), a, b, c);

    draw_box(depth, buffer, camera, scene.kick_squash);

    // Every body is projected before any is drawn. Since every pixel is depth-tested, the drawing
    // order matters only for ties.
    for (std::size_t s = 0; s < scene.snakes.size(); ++s) {
        build_points(scene.points[s], camera, scene.snakes[s]);
    }
    const Rgb food = food_colour(pulse);
    for (std::size_t s = 0; s < scene.snakes.size(); ++s) {
        const std::vector<ScreenPoint>& points = scene.points[s];
        // Each body keeps at least its initial length, and points.back() below needs at least one
        // point.
        if (points.empty()) panic("segments never empty");
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            draw_depth_line(depth, buffer, points[i], points[i + 1], BODY_GLYPH, points[i].colour,
                            points[i + 1].colour);
        }
        // The body's last cell is its head.
        plot_marker(depth, buffer, points.back(), HEAD_GLYPH);
        ScreenPoint food_point = project_cell(camera, scene.snakes[s].food);
        food_point.colour = food;
        plot_marker(depth, buffer, food_point, FOOD_GLYPH);
    }
}

void plot_marker(std::span<float> depth, CellBuffer& buffer, const ScreenPoint& p, char32_t glyph) {
    // Off-screen and non-finite points are dropped before the cast, because a negative or NaN
    // float gives no usable column.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0.0f || p.y < 0.0f) return;
    if (depth.size() != buffer.width() * 2 * buffer.height()) {
        panic("depth buffer of the wrong size for the picture");
    }
    // Truncated, not rounded: a marker at x = -0.3 is off screen, not in column 0.
    const auto px = saturating_cast<std::size_t>(p.x);
    const auto py = saturating_cast<std::size_t>(p.y);
    if (px >= buffer.width() || py >= 2 * buffer.height()) return;
    float& stored = depth[py * buffer.width() + px];
    // Only a strictly nearer point overwrites, so at equal depth the pixel drawn first keeps its
    // glyph.
    if (stored > p.depth) {
        stored = p.depth;
        buffer.set_pixel_glyph(px, py, p.colour, glyph);
    }
}

void draw(SnakeScene& state, CellBuffer& buffer, const SyncValues& sync, float t) {
    // Runs before rendering because render_snakes reads kick_spin and kick_squash.
    update_kicks(state, sync.pulse, t);
    for (Snake& snake : state.snakes)
        advance(snake, t);
    render_snakes(state, buffer, sync.pulse, t);
}

} // namespace termdemo
