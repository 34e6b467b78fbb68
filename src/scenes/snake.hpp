// The simulation of the sixth scene: three snakes chase food in an 8 x 8 x 8 grid. The
// scene's state and its picture are in snake_renderer.hpp.
//
// The snakes move in fixed steps, three per beat, from the scene's start; each runs greedily
// towards its food, eats it, grows by two cells and gets a new food from a hash of its number
// and the foods it has eaten. Their state is a pure function of the demo time: a jump back
// replays the simulation from its first step.
#pragma once

#include "music/score.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace termdemo {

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

} // namespace termdemo
