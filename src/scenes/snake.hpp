// The sixth scene: three snakes chase food in an 8 x 8 x 8 grid inside a spinning box.
//
// The snakes move in fixed steps, three per beat, from the scene's start; each runs greedily
// towards its food, eats it, grows by two cells and gets a new food from a hash of its number
// and the foods it has eaten. Their state is a pure function of the demo time: a jump back
// replays the simulation from its first step.
//
// The picture is a wireframe box of ASCII line glyphs, spinning in perspective and squashed
// by the kick, with the snakes inside as shaded lines of dark-shade glyphs, '@' on each head
// and '*' on each food cell. Every pixel is depth-tested, so nearer parts hide farther ones
// whatever the drawing order.
#pragma once

#include "audio/clock.hpp"
#include "engine/buffer.hpp"
#include "engine/depth_buffer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace termdemo {

// ---- Simulation -------------------------------------------------------------------------

inline constexpr std::int32_t SNAKE_GRID_SIZE = 8; // cells per axis; coordinates 0 to 7

inline constexpr float STEP_ORIGIN = BEAT_144_TIME; // time of step 0, the scene's start
inline constexpr float STEP_PERIOD = 0.14285715f;   // 7 steps per second, 3 per beat
// What `last_step_time` becomes at a reset: a little before step 0.
inline constexpr float RESET_TIME = 61.714188f;

inline constexpr std::size_t SNAKE_INITIAL_LENGTH = 4;
inline constexpr std::size_t SNAKE_GROWTH = 2; // cells per food eaten
inline constexpr int FOOD_TRIES = 64;          // random candidates before the ordered scan

struct GridPos {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    friend constexpr bool operator==(const GridPos&, const GridPos&) = default;
};

// The occupied cells of a snake, tail at the front and head at the back: a double-ended
// ring buffer that grows its storage only when it is full, so appending at the back and
// trimming at the front reuse the same storage step after step.
class SnakeBody {
  public:
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    // Cell i counted from the tail (0) to the head (size - 1).
    [[nodiscard]] const GridPos& operator[](std::size_t i) const;
    [[nodiscard]] const GridPos& back() const { return (*this)[size_ - 1]; }
    [[nodiscard]] bool contains(const GridPos& cell) const;

    void push_back(const GridPos& cell);
    void pop_front();
    void clear();

  private:
    std::vector<GridPos> storage_; // capacity = storage_.size()
    std::size_t front_ = 0;        // storage index of the tail
    std::size_t size_ = 0;
};

struct Snake {
    SnakeBody body;
    std::optional<float> last_step_time; // of the last step taken
    std::size_t target_length = SNAKE_INITIAL_LENGTH;
    std::uint32_t index = 0; // the snake's number, first seed of its food hash
    GridPos start;           // where it begins after every reset
    GridPos head;
    GridPos food;
    std::uint32_t eaten = 0; // foods eaten since the last reset, second seed of the hash

    Snake(std::uint32_t number, GridPos start_cell);
};

// The next food for snake `index` after `eaten` foods: random cells from a generator seeded
// by a hash of both, then the first free cell in x, y, z order, then (0, 0, 0).
[[nodiscard]] GridPos place_food(std::uint32_t index, std::uint32_t eaten, const SnakeBody& body);

// Brings the snake's simulation up to demo time t, resetting it first when it has never
// run or t lies before its last step.
void advance(Snake& snake, float t);

// ---- Picture ------------------------------------------------------------------------------

// A projected point: pixel column and row (unrounded, row 0 at the top) and the distance
// along the view axis (smaller is nearer).
struct ScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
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

// The glyph of a box edge from a to b by its slope on screen: a dash, a bar or a diagonal.
[[nodiscard]] char32_t edge_glyph(const ScreenPoint& a, const ScreenPoint& b);

// Lets both beat envelopes decay over the time since the previous frame and jump up with
// the pulse; records t as that frame's time.
void update_kicks(SnakeScene& scene, float pulse, float t);

// Draws the box and the snakes as they stand.
void render_snakes(SnakeScene& scene, CellBuffer& buffer, float pulse, float t);

// Draws the line from a to b with `glyph`, its colour and depth running from a's to b's,
// writing only pixels where it is strictly nearer than the depth buffer. `depth` holds
// width x 2 height entries.
void draw_line_3d(std::span<float> depth, CellBuffer& buffer, const ScreenPoint& a,
                  const ScreenPoint& b, char32_t glyph, Rgb colour_a, Rgb colour_b);

// Writes the single pixel under p (coordinates truncated) in p's colour, depth-tested.
void plot_marker(std::span<float> depth, CellBuffer& buffer, const ScreenPoint& p, char32_t glyph);

// Advances the snakes to demo time t and draws one frame. Of the sync values only the
// pulse is read.
void draw(SnakeScene& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
