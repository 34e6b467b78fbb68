#include "scenes/snake.hpp"
#include "scenes/snake_renderer.hpp" // SnakeScene: the three snakes as the run builds them

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace termdemo {

void PrintTo(const GridPos& p, std::ostream* os) {
    *os << '(' << p.x << ", " << p.y << ", " << p.z << ')';
}

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

float step_start(std::int64_t i) {
    return static_cast<float>(i) * STEP_PERIOD + STEP_ORIGIN;
}

// Halfway between steps i and i + 1. (At a step's own start time the floor of the step
// count can still fall one short, as it does at 70.0, and the step waits for the next frame.)
float mid_step(std::int64_t i) {
    return step_start(i) + 0.5f * STEP_PERIOD;
}

SnakeBody body_of(std::initializer_list<GridPos> cells) {
    SnakeBody body;
    for (const GridPos& c : cells)
        body.push_back(c);
    return body;
}

std::vector<GridPos> cells_of(const SnakeBody& body) {
    std::vector<GridPos> cells;
    for (std::size_t i = 0; i < body.size(); ++i)
        cells.push_back(body[i]);
    return cells;
}

void expect_same_state(const Snake& a, const Snake& b) {
    EXPECT_EQ(cells_of(a.body), cells_of(b.body));
    EXPECT_EQ(a.last_step_time, b.last_step_time);
    EXPECT_EQ(a.target_length, b.target_length);
    EXPECT_EQ(a.head, b.head);
    EXPECT_EQ(a.food, b.food);
    EXPECT_EQ(a.eaten, b.eaten);
}

// ---- Body ring ----------------------------------------------------------------------------

TEST(SnakeBody, KeepsOrderAcrossWrapAndGrowth) {
    SnakeBody body;
    std::vector<GridPos> expected;
    // Trim and append so the ring wraps, then let it grow while wrapped.
    for (std::int32_t i = 0; i < 40; ++i) {
        body.push_back({i, 0, 0});
        expected.push_back({i, 0, 0});
        if (i < 30 && body.size() > 5) {
            body.pop_front();
            expected.erase(expected.begin());
        }
    }
    EXPECT_EQ(cells_of(body), expected);
    EXPECT_TRUE(body.contains({39, 0, 0}));
    EXPECT_FALSE(body.contains({0, 0, 0}));
    body.clear();
    EXPECT_TRUE(body.empty());
}

// ---- Food ---------------------------------------------------------------------------------

TEST(SnakeFood, FirstFoodOfEachSnake) {
    struct Case {
        std::uint32_t index;
        GridPos start;
        GridPos food;
    };
    for (const Case& c : {Case{0, {0, 0, 0}, {5, 7, 7}}, Case{1, {7, 7, 7}, {6, 4, 3}},
                          Case{2, {7, 0, 0}, {6, 0, 1}}}) {
        EXPECT_EQ(place_food(c.index, 0, body_of({c.start, c.start, c.start, c.start})), c.food)
            << "snake " << c.index;
    }
    const SnakeScene scene;
    EXPECT_EQ(scene.snakes[0].food, (GridPos{5, 7, 7}));
    EXPECT_EQ(scene.snakes[1].food, (GridPos{6, 4, 3}));
    EXPECT_EQ(scene.snakes[2].food, (GridPos{6, 0, 1}));
}

TEST(SnakeFood, NeverOnTheBody) {
    // The first random cell of snake 0 is (5, 7, 7); with it taken, another free cell comes.
    const SnakeBody body = body_of({{0, 0, 0}, {5, 7, 7}});
    const GridPos food = place_food(0, 0, body);
    EXPECT_FALSE(body.contains(food)) << ::testing::PrintToString(food);
}

TEST(SnakeFood, OrderedScanThenOrigin) {
    SnakeBody all_but_one;
    SnakeBody all;
    for (std::int32_t x = 0; x < 8; ++x) {
        for (std::int32_t y = 0; y < 8; ++y) {
            for (std::int32_t z = 0; z < 8; ++z) {
                all.push_back({x, y, z});
                if (GridPos{x, y, z} != GridPos{3, 5, 1}) all_but_one.push_back({x, y, z});
            }
        }
    }
    EXPECT_EQ(place_food(1, 9, all_but_one), (GridPos{3, 5, 1}));
    EXPECT_EQ(place_food(1, 9, all), (GridPos{0, 0, 0}));
}

// ---- Simulation ---------------------------------------------------------------------------

TEST(SnakeAdvance, FirstSnakeRunsAlongXThenYThenZAndEats) {
    Snake snake(0, {0, 0, 0});
    GridPos expected{0, 0, 0};
    for (std::int64_t step = 0; step <= 19; ++step) {
        if (step < 5) {
            ++expected.x;
        } else if (step < 12) {
            ++expected.y;
        } else if (step < 19) {
            ++expected.z;
        }
        advance(snake, mid_step(step));
        ASSERT_EQ(snake.last_step_time, step_start(step)) << "step " << step;
        if (step == 19) break; // heads for the second food from here
        EXPECT_EQ(snake.head, expected) << "step " << step;
        EXPECT_EQ(snake.body.back(), expected) << "step " << step;
        if (step < 18) {
            EXPECT_EQ(snake.body.size(), 4u) << "step " << step;
            EXPECT_EQ(snake.eaten, 0u);
        }
    }
    // Step 18 reached (5, 7, 7) and ate: the new head was kept without trimming.
    Snake at_meal(0, {0, 0, 0});
    advance(at_meal, mid_step(18));
    EXPECT_EQ(at_meal.head, (GridPos{5, 7, 7}));
    EXPECT_EQ(at_meal.body.size(), 5u);
    EXPECT_EQ(at_meal.target_length, 6u);
    EXPECT_EQ(at_meal.eaten, 1u);
    EXPECT_EQ(at_meal.food, (GridPos{6, 2, 0}));
    // From step 19 on it is two cells longer than before.
    EXPECT_EQ(snake.body.size(), 6u);
    EXPECT_EQ(snake.head, (GridPos{6, 7, 7}));
}

TEST(SnakeAdvance, FirstFrameTakesStepZero) {
    for (const float t : {STEP_ORIGIN, 61.8f}) {
        Snake snake(0, {0, 0, 0});
        advance(snake, t);
        EXPECT_EQ(snake.last_step_time, STEP_ORIGIN) << t;
        EXPECT_EQ(snake.head, (GridPos{1, 0, 0})) << t;
    }
}

TEST(SnakeAdvance, BeforeTheFirstStepOnlyResets) {
    Snake snake(0, {0, 0, 0});
    advance(snake, 61.0f);
    EXPECT_EQ(snake.last_step_time, RESET_TIME);
    EXPECT_EQ(snake.head, (GridPos{0, 0, 0}));
}

TEST(SnakeAdvance, BackwardJumpReplaysFromStepZero) {
    ASSERT_EQ(step_start(58), 70.0f);
    SnakeScene seeked;
    SnakeScene fresh;
    for (Snake& snake : seeked.snakes)
        advance(snake, 75.0f);
    for (std::size_t s = 0; s < 3; ++s) {
        advance(seeked.snakes[s], 70.0f);
        advance(fresh.snakes[s], 70.0f);
        // (70.0 - 61.714287) / 0.14285715 is just below 58 in binary32, so step 58 waits.
        EXPECT_EQ(seeked.snakes[s].last_step_time, step_start(57)) << "snake " << s;
        expect_same_state(seeked.snakes[s], fresh.snakes[s]);

        advance(seeked.snakes[s], 70.0f + 1.0f / 60.0f);
        EXPECT_EQ(seeked.snakes[s].last_step_time, 70.0f) << "snake " << s;
    }
}

TEST(SnakeAdvance, FrameByFrameMatchesOneJump) {
    // 60 frames a second over the whole scene, against one jump to each checkpoint.
    SnakeScene framed;
    std::int64_t frame = 0;
    for (const float checkpoint : {65.0f, 70.3f, 77.77f, 82.28f}) {
        float t = STEP_ORIGIN;
        for (; t < checkpoint; t = STEP_ORIGIN + static_cast<float>(++frame) / 60.0f) {
            for (Snake& snake : framed.snakes)
                advance(snake, t);
        }
        SnakeScene jumped;
        for (std::size_t s = 0; s < 3; ++s) {
            advance(jumped.snakes[s], t);
            advance(framed.snakes[s], t);
            SCOPED_TRACE(::testing::Message() << "snake " << s << " at " << t);
            expect_same_state(framed.snakes[s], jumped.snakes[s]);
        }
    }
    // The last step of the scene is step 143.
    for (const Snake& snake : framed.snakes)
        EXPECT_EQ(snake.last_step_time, step_start(143));
}

TEST(SnakeAdvance, GreedyStepStaysInTheGridAndBreaksTiesByDirection) {
    // With the food on the head every in-grid neighbour costs 1: the first one in the order
    // +x, -x, +y, -y, +z, -z is taken, and a neighbour outside the grid is never a candidate.
    struct Case {
        GridPos head;
        GridPos next;
    };
    for (const Case& c : {Case{{3, 3, 3}, {4, 3, 3}}, Case{{7, 7, 7}, {6, 7, 7}},
                          Case{{7, 0, 7}, {6, 0, 7}}, Case{{0, 0, 0}, {1, 0, 0}}}) {
        Snake snake(0, c.head);
        snake.food = c.head;
        snake.last_step_time = RESET_TIME; // a running simulation, not one that resets
        advance(snake, STEP_ORIGIN);
        EXPECT_EQ(snake.head, c.next) << ::testing::PrintToString(c.head);
        EXPECT_EQ(snake.body.size(), 4u);
    }
}

TEST(SnakeAdvance, BodyMayCrossItself) {
    // Food behind the head: the snake turns back over its own cells.
    Snake snake(0, {0, 0, 0});
    advance(snake, mid_step(2)); // head at (3, 0, 0), body (0..3, 0, 0)
    snake.food = {0, 0, 0};
    advance(snake, mid_step(3));
    EXPECT_EQ(snake.head, (GridPos{2, 0, 0}));
    EXPECT_EQ(cells_of(snake.body),
              (std::vector<GridPos>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {2, 0, 0}}));
}

} // namespace
} // namespace termdemo
