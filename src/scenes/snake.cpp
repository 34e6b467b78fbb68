#include "scenes/snake.hpp"

#include "engine/numeric.hpp"
#include "engine/panic.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace termdemo {

// ---- Snake body ---------------------------------------------------------------------------

const GridPos& SnakeBody::operator[](std::size_t i) const {
    if (i >= size_) panic("snake body index out of range");
    std::size_t slot = front_ + i;
    if (slot >= storage_.size()) slot -= storage_.size();
    return storage_[slot];
}

bool SnakeBody::contains(const GridPos& cell) const {
    for (std::size_t i = 0; i < size_; ++i) {
        if ((*this)[i] == cell) return true;
    }
    return false;
}

void SnakeBody::push_back(const GridPos& cell) {
    if (size_ == storage_.size()) {
        // Full: move the cells, tail first, into storage twice as large.
        std::vector<GridPos> grown(std::max<std::size_t>(16, 2 * storage_.size()));
        for (std::size_t i = 0; i < size_; ++i)
            grown[i] = (*this)[i];
        storage_ = std::move(grown);
        front_ = 0;
    }
    std::size_t slot = front_ + size_;
    if (slot >= storage_.size()) slot -= storage_.size();
    storage_[slot] = cell;
    ++size_;
}

void SnakeBody::pop_front() {
    if (size_ == 0) panic("snake body index out of range");
    ++front_;
    if (front_ == storage_.size()) front_ = 0;
    --size_;
}

void SnakeBody::clear() {
    front_ = 0;
    size_ = 0;
}

// ---- Simulation -------------------------------------------------------------------------

namespace {

// The moves in the order that breaks ties between equally good ones.
constexpr std::array<GridPos, 6> DIRECTIONS = {{
    {1, 0, 0},
    {-1, 0, 0},
    {0, 1, 0},
    {0, -1, 0},
    {0, 0, 1},
    {0, 0, -1},
}};

bool in_grid(const GridPos& p) {
    const auto inside = [](std::int32_t v) { return v >= 0 && v < SNAKE_GRID_SIZE; };
    return inside(p.x) && inside(p.y) && inside(p.z);
}

std::int32_t manhattan(const GridPos& a, const GridPos& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z);
}

// The generator state for the food of snake a after b foods: a mix of both numbers.
std::uint64_t food_seed(std::uint32_t a, std::uint32_t b) {
    std::uint64_t h = std::uint64_t{a} * 0x9e3779b97f4a7c15ULL;
    h ^= 0x51524e474c495054ULL;
    h = std::rotl(h, 31);
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= std::uint64_t{b} * 0x94d049bb133111ebULL;
    h = std::rotl(h, 27);
    h *= 0xc2b2ae3d27d4eb4fULL;
    return h ^ (h >> 31);
}

// A coordinate 0 to 7: the top three bits of the drawn value's low 32 bits.
std::int32_t draw_coordinate(WyRand& random) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(random.next_u64()) >> 29);
}

void reset(Snake& snake) {
    snake.head = snake.start;
    snake.body.clear();
    for (std::size_t i = 0; i < SNAKE_INITIAL_LENGTH; ++i)
        snake.body.push_back(snake.start);
    snake.target_length = SNAKE_INITIAL_LENGTH;
    snake.eaten = 0;
    snake.food = place_food(snake.index, 0, snake.body);
    snake.last_step_time = RESET_TIME;
}

// One greedy move towards the food; the body is not consulted.
void take_step(Snake& snake) {
    std::optional<GridPos> best;
    std::int32_t best_cost = 0;
    for (const GridPos& d : DIRECTIONS) {
        const GridPos candidate{snake.head.x + d.x, snake.head.y + d.y, snake.head.z + d.z};
        if (!in_grid(candidate)) continue;
        const std::int32_t cost = manhattan(candidate, snake.food);
        if (!best || cost < best_cost) {
            best = candidate;
            best_cost = cost;
        }
    }
    if (!best) return;

    snake.head = *best;
    snake.body.push_back(snake.head);
    if (snake.head == snake.food) {
        // Eating: the body keeps its new head without trimming, and grows from the next step.
        snake.target_length += SNAKE_GROWTH;
        snake.eaten += 1;
        snake.food = place_food(snake.index, snake.eaten, snake.body);
    } else {
        while (snake.body.size() > snake.target_length)
            snake.body.pop_front();
    }
}

} // namespace

Snake::Snake(std::uint32_t number, GridPos start_cell)
    : index(number), start(start_cell), head(start_cell) {
    for (std::size_t i = 0; i < SNAKE_INITIAL_LENGTH; ++i)
        body.push_back(start);
    food = place_food(index, 0, body);
}

GridPos place_food(std::uint32_t index, std::uint32_t eaten, const SnakeBody& body) {
    WyRand random{food_seed(index, eaten)};
    for (int i = 0; i < FOOD_TRIES; ++i) {
        const std::int32_t x = draw_coordinate(random);
        const std::int32_t y = draw_coordinate(random);
        const std::int32_t z = draw_coordinate(random);
        const GridPos candidate{x, y, z};
        if (!body.contains(candidate)) return candidate;
    }
    for (std::int32_t x = 0; x < SNAKE_GRID_SIZE; ++x) {
        for (std::int32_t y = 0; y < SNAKE_GRID_SIZE; ++y) {
            for (std::int32_t z = 0; z < SNAKE_GRID_SIZE; ++z) {
                const GridPos candidate{x, y, z};
                if (!body.contains(candidate)) return candidate;
            }
        }
    }
    return {0, 0, 0};
}

void advance(Snake& snake, float t) {
    const std::optional<float> previous = snake.last_step_time;
    if (!previous || *previous < RESET_TIME || *previous > t) reset(snake);
    if (t < STEP_ORIGIN) return;

    const float last = *snake.last_step_time;
    const auto n_end = saturating_cast<std::int64_t>(std::floor((t - STEP_ORIGIN) / STEP_PERIOD));
    if (n_end < 0) return;
    std::int64_t n_first = 0;
    if (last >= STEP_ORIGIN) {
        n_first =
            saturating_cast<std::int64_t>(std::floor((last - STEP_ORIGIN) / STEP_PERIOD) + 1.0f);
    }
    n_first = std::max<std::int64_t>(n_first, 0);

    // The step times rise with i, and a step changes neither `last` nor t, so taking each
    // due step as it is found takes them in ascending order without a list.
    for (std::int64_t i = n_first; i <= n_end; ++i) {
        const float ts = static_cast<float>(i) * STEP_PERIOD + STEP_ORIGIN;
        if (last < ts && ts <= t) {
            take_step(snake);
            snake.last_step_time = ts;
        }
        if (i == n_end) break; // n_end may be the largest int64
    }
}

// ---- Picture ------------------------------------------------------------------------------

namespace {

constexpr float CAMERA_DISTANCE = 4.2f;
constexpr float FOCAL_FACTOR = 2.6f;
constexpr float NEAREST_DEPTH = 0.1f; // for the divide
constexpr float SCREEN_SCALE = 0.42f; // of min(W, 2H)
constexpr float GRID_HALF_SIZE = 0.78f;
constexpr float KICK_DECAY = 0.18f; // seconds
constexpr float DEPTH_RANGE_FLOOR = 0.001f;
constexpr float EDGE_ZERO_LENGTH = 1.1920929e-07f;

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
constexpr std::array<SnakeColours, 3> SNAKE_COLOURS = {{
    {{180, 100, 0}, {255, 230, 70}},
    {{10, 100, 140}, {80, 230, 240}},
    {{120, 20, 150}, {240, 90, 230}},
}};

std::uint8_t round_byte(float v) {
    return byte(std::round(v));
}

float channel(std::uint8_t c) {
    return static_cast<float>(c);
}

// Per channel round((to - from) x u + from).
Rgb blend(Rgb from, Rgb to, float u) {
    const auto mix = [u](std::uint8_t a, std::uint8_t b) {
        return round_byte((channel(b) - channel(a)) * u + channel(a));
    };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

// The nearest corner is bright orange, the farthest a dark brown.
Rgb edge_colour(float depth, float dmin, float range) {
    const float n = 1.0f - clamp((depth - dmin) / range, 0.0f, 1.0f);
    return {round_byte(140.0f * n + 60.0f), round_byte(52.0f * n + 18.0f),
            round_byte(12.0f * n + 6.0f)};
}

void draw_box(std::span<float> depth, CellBuffer& buffer, const Camera& camera, float squash) {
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
        draw_line_3d(depth, buffer, a, b, edge_glyph(a, b), edge_colour(a.depth, dmin, range),
                     edge_colour(b.depth, dmin, range));
    }
}

// A grid coordinate's cell centre in space: -0.6825 to 0.6825, inside the box.
float grid_to_space(std::int32_t g) {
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
        float u = m >= 2 ? static_cast<float>(i) / static_cast<float>(m - 1) : 1.0f;
        u = min_f(u, 1.0f);
        ScreenPoint p = project_cell(camera, snake.body[i]);
        p.colour = blend(colours.tail, colours.head, u);
        points.push_back(p);
    }
}

// Pale yellow, warming a little on a kick.
Rgb food_colour(float pulse) {
    const float v = clamp(0.5f * pulse, 0.0f, 1.0f);
    return {round_byte(255.0f), round_byte(230.0f - 30.0f * v), round_byte(160.0f - 70.0f * v)};
}

void check_depth_size(std::span<const float> depth, const CellBuffer& buffer) {
    if (depth.size() < buffer.width() * 2 * buffer.height()) {
        panic("depth buffer smaller than the picture");
    }
}

// Writes pixel (x, y) if `d` is strictly nearer than what the depth buffer holds there.
void write_tested(std::span<float> depth, CellBuffer& buffer, std::size_t x, std::size_t y, float d,
                  Rgb colour, char32_t glyph) {
    float& stored = depth[y * buffer.width() + x];
    if (stored > d) {
        stored = d;
        buffer.set_pixel_glyph(x, y, colour, glyph);
    }
}

} // namespace

Camera::Camera(std::size_t width, std::size_t height, float a, float b, float c)
    : cx(static_cast<float>(width) * 0.5f), cy(static_cast<float>(2 * height) * 0.5f),
      scale(static_cast<float>(std::min(width, 2 * height)) * SCREEN_SCALE), sa(std::sin(a)),
      ca(std::cos(a)), sb(std::sin(b)), cb(std::cos(b)), sc(std::sin(c)), cc(std::cos(c)) {}

ScreenPoint Camera::project(float x, float y, float z) const {
    // About the x axis, then the y axis (which gives the depth), then in the screen plane.
    const float y1 = ca * y - sa * z;
    const float z1 = sa * y + ca * z;
    const float x2 = cb * x + sb * z1;
    const float d = sb * x - cb * z1 + CAMERA_DISTANCE;
    const float sx = cc * x2 - sc * y1;
    const float sy = sc * x2 + cc * y1;
    const float f = FOCAL_FACTOR / max_f(d, NEAREST_DEPTH);
    return {cx + sx * f * scale, cy - sy * f * scale, d, {}};
}

// Both slope tests are strict: an exact diagonal, or one exactly twice as steep as it is wide,
// gets a diagonal glyph.
char32_t edge_glyph(const ScreenPoint& a, const ScreenPoint& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float adx = std::abs(dx);
    const float ady = std::abs(dy);
    if (adx < EDGE_ZERO_LENGTH && ady < EDGE_ZERO_LENGTH) return U'-';
    if (ady > 2.0f * adx) return U'|';
    if (adx > 2.0f * ady) return U'-';
    return (dx > 0.0f) == (dy > 0.0f) ? U'\\' : U'/';
}

void update_kicks(SnakeScene& scene, float pulse, float t) {
    const float dt = frame_dt(scene.last_time, t);
    const float k = 1.0f - std::exp(dt / -KICK_DECAY);
    scene.kick_spin = scene.kick_spin + k * (0.0f - scene.kick_spin);
    scene.kick_squash = scene.kick_squash + k * (0.0f - scene.kick_squash);
    if (0.5f * pulse > scene.kick_spin) scene.kick_spin = 0.5f * pulse;
    if (0.35f * pulse > scene.kick_squash) scene.kick_squash = 0.35f * pulse;
}

void render_snakes(SnakeScene& scene, CellBuffer& buffer, float pulse, float t) {
    const std::size_t width = buffer.width();
    const std::size_t rows = 2 * buffer.height();
    if (width == 0 || rows == 0) return;

    const std::span<float> depth = scene.depth.reset(width, rows);

    const float a = 0.55f * t + scene.kick_spin;
    const float b = 1.3f * scene.kick_spin + 0.4f * t;
    const float c = 0.2f * t;
    const Camera camera(width, buffer.height(), a, b, c);

    draw_box(depth, buffer, camera, scene.kick_squash);

    for (std::size_t s = 0; s < scene.snakes.size(); ++s) {
        build_points(scene.points[s], camera, scene.snakes[s]);
    }
    const Rgb food = food_colour(pulse);
    for (std::size_t s = 0; s < scene.snakes.size(); ++s) {
        const std::vector<ScreenPoint>& points = scene.points[s];
        if (points.empty()) panic("segments never empty");
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            draw_line_3d(depth, buffer, points[i], points[i + 1], BODY_GLYPH, points[i].colour,
                         points[i + 1].colour);
        }
        plot_marker(depth, buffer, points.back(), HEAD_GLYPH);
        ScreenPoint food_point = project_cell(camera, scene.snakes[s].food);
        food_point.colour = food;
        plot_marker(depth, buffer, food_point, FOOD_GLYPH);
    }
}

void draw_line_3d(std::span<float> depth, CellBuffer& buffer, const ScreenPoint& a,
                  const ScreenPoint& b, char32_t glyph, Rgb colour_a, Rgb colour_b) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
        return;
    }
    check_depth_size(depth, buffer);
    const auto width = static_cast<std::int64_t>(buffer.width());
    const auto rows = static_cast<std::int64_t>(2 * buffer.height());

    // Whole-pixel endpoints, at most one screen beyond each edge.
    const auto pixel = [](float v, std::int64_t size) {
        return std::clamp<std::int64_t>(saturating_cast<std::int32_t>(std::round(v)), -size,
                                        2 * size);
    };
    const std::int64_t x0 = pixel(a.x, width);
    const std::int64_t x1 = pixel(b.x, width);
    const std::int64_t y0 = pixel(a.y, rows);
    const std::int64_t y1 = pixel(b.y, rows);

    const std::int64_t dx = std::abs(x1 - x0);
    const std::int64_t dy = std::abs(y1 - y0);
    const std::int64_t sx = x1 > x0 ? 1 : -1;
    const std::int64_t sy = y1 > y0 ? 1 : -1;
    std::int64_t err = dx - dy;
    const std::int64_t longest = std::max(dx, dy);
    const float n = static_cast<float>(longest >= 2 ? longest : 1);

    std::int64_t x = x0;
    std::int64_t y = y0;
    for (std::int64_t s = 0;; ++s) {
        if (x >= 0 && y >= 0 && x < width && y < rows) {
            const float u = clamp(static_cast<float>(s) / n, 0.0f, 1.0f);
            const float d = u * (b.depth - a.depth) + a.depth;
            write_tested(depth, buffer, static_cast<std::size_t>(x), static_cast<std::size_t>(y), d,
                         blend(colour_a, colour_b, u), glyph);
        }
        if (x == x1 && y == y1) break;
        const std::int64_t e2 = 2 * err;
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

void plot_marker(std::span<float> depth, CellBuffer& buffer, const ScreenPoint& p, char32_t glyph) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0.0f || p.y < 0.0f) return;
    check_depth_size(depth, buffer);
    // Truncated, not rounded: a marker at x = -0.3 is off screen, not in column 0.
    const auto px = saturating_cast<std::size_t>(p.x);
    const auto py = saturating_cast<std::size_t>(p.y);
    if (px >= buffer.width() || py >= 2 * buffer.height()) return;
    write_tested(depth, buffer, px, py, p.depth, p.colour, glyph);
}

void draw(SnakeScene& state, CellBuffer& buffer, const SyncValues& sync, float t) {
    update_kicks(state, sync.pulse, t);
    for (Snake& snake : state.snakes)
        advance(snake, t);
    render_snakes(state, buffer, sync.pulse, t);
}

} // namespace termdemo
