#include "scenes/snake.hpp"

#include "core/numeric.hpp"
#include "core/panic.hpp"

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

} // namespace termdemo
