#include "scenes/snake.hpp"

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

// ---- Beat envelopes -----------------------------------------------------------------------

TEST(SnakeKicks, RiseWithThePulseAndDecayWithTime) {
    SnakeScene scene;
    update_kicks(scene, 1.0f, 70.0f); // first frame: no decay, only the jump
    EXPECT_EQ(scene.kick_spin, 0.5f);
    EXPECT_EQ(scene.kick_squash, 0.35f);
    EXPECT_EQ(scene.last_time, 70.0f);

    update_kicks(scene, 0.0f, 70.09f);
    const float k = 1.0f - std::exp((70.09f - 70.0f) / -0.18f);
    EXPECT_EQ(scene.kick_spin, 0.5f + k * (0.0f - 0.5f));

    // A jump back does not decay; a long gap decays as 0.1 s.
    const float spin = scene.kick_spin;
    update_kicks(scene, 0.0f, 65.0f);
    EXPECT_EQ(scene.kick_spin, spin);
    update_kicks(scene, 0.0f, 80.0f);
    EXPECT_EQ(scene.kick_spin, spin + (1.0f - std::exp(0.1f / -0.18f)) * (0.0f - spin));

    // A weaker pulse does not pull a higher envelope down.
    scene.kick_spin = 0.4f;
    update_kicks(scene, 0.5f, 80.0f);
    EXPECT_EQ(scene.kick_spin, 0.4f);
}

// ---- Projection and edges -----------------------------------------------------------------

TEST(SnakeCamera, BoxCornerWithZeroAngles) {
    // Corner 0 at depth 4.2 + 1 = 5.2 gives f = 0.5; S = 16.8 on 84 x 20, centre (42, 20).
    const ScreenPoint p = Camera(84, 20, 0.0f, 0.0f, 0.0f).project(-1.0f, -1.0f, -1.0f);
    EXPECT_FLOAT_EQ(p.x, 33.6f);
    EXPECT_FLOAT_EQ(p.y, 28.4f);
    EXPECT_FLOAT_EQ(p.depth, 5.2f);
}

TEST(SnakeCamera, DepthBehindTheCameraIsKeptUnclamped) {
    // A point 5 units towards the viewer lies behind the camera: only the divide is clamped.
    const ScreenPoint p = Camera(84, 20, 0.0f, 0.0f, 0.0f).project(0.0f, 0.0f, 5.0f);
    EXPECT_FLOAT_EQ(p.depth, -0.8f);
    EXPECT_TRUE(std::isfinite(p.x));
}

TEST(SnakeEdgeGlyph, BySlopeWithStrictTests) {
    struct Case {
        float dx;
        float dy;
        char32_t glyph;
    };
    for (const Case& c : {
             Case{0.0f, 0.0f, U'-'},
             Case{0.0f, 1e-7f, U'-'},
             Case{10.0f, 0.0f, U'-'},
             Case{0.0f, -10.0f, U'|'},
             Case{5.0f, 5.0f, U'\\'},
             Case{-5.0f, -5.0f, U'\\'},
             Case{5.0f, -5.0f, U'/'},
             Case{-5.0f, 5.0f, U'/'},
             Case{3.0f, 6.0f, U'\\'},
             Case{6.0f, -3.0f, U'/'},
             Case{3.0f, 6.01f, U'|'},
             Case{6.01f, 3.0f, U'-'},
         }) {
        const ScreenPoint a{0.0f, 0.0f, 1.0f, {}};
        const ScreenPoint b{c.dx, c.dy, 1.0f, {}};
        EXPECT_EQ(edge_glyph(a, b), c.glyph) << c.dx << ", " << c.dy;
    }
}

// ---- Depth-tested drawing -----------------------------------------------------------------

constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};
constexpr char32_t SHADE = U'\u2593';

// An 8 x 4 buffer (8 pixel rows) with its depth buffer cleared to far.
class SnakeRaster : public ::testing::Test {
  protected:
    CellBuffer buffer{8, 4};
    std::vector<float> depth = std::vector<float>(8 * 8, INF);

    void line(float ax, float ay, float bx, float by, float da = 1.0f, float db = 1.0f,
              Rgb ca = RED, Rgb cb = BLUE, char32_t glyph = SHADE) {
        draw_line_3d(depth, buffer, {ax, ay, da, {}}, {bx, by, db, {}}, glyph, ca, cb);
    }
    void marker(float x, float y, float d = 1.0f) {
        plot_marker(depth, buffer, {x, y, d, RED}, U'@');
    }
    std::size_t drawn() const {
        std::size_t n = 0;
        for (const Cell& c : buffer.cells())
            n += c == BLANK ? 0 : 1;
        return n;
    }
};

TEST_F(SnakeRaster, OnePixelLineTakesColourA) {
    line(2.5f, 0.0f, 2.5f, 0.0f); // both ends round to (3, 0)
    EXPECT_EQ(*buffer.cell(3, 0), (Cell{SHADE, RED, {0, 0, 0}}));
    EXPECT_EQ(drawn(), 1u);
}

TEST_F(SnakeRaster, TwoPixelLineRunsFromColourAToColourB) {
    line(1.0f, 3.0f, 2.0f, 3.0f); // odd row: the background takes the colour too
    EXPECT_EQ(*buffer.cell(1, 1), (Cell{SHADE, RED, RED}));
    EXPECT_EQ(*buffer.cell(2, 1), (Cell{SHADE, BLUE, BLUE}));
    EXPECT_EQ(drawn(), 2u);
}

TEST_F(SnakeRaster, ColourAndDepthRunAlongTheLine) {
    line(0.0f, 0.0f, 4.0f, 0.0f, 1.0f, 3.0f, {0, 0, 0}, {200, 100, 9});
    EXPECT_EQ(buffer.cell(2, 0)->fg, (Rgb{100, 50, 5})); // 4.5 rounds away from zero
    EXPECT_EQ(buffer.cell(1, 0)->fg, (Rgb{50, 25, 2}));
    EXPECT_EQ(depth[2], 2.0f);
    EXPECT_EQ(depth[4], 3.0f);
}

TEST_F(SnakeRaster, SteepAndReversedLinesReachBothEnds) {
    line(6.0f, 7.0f, 5.0f, 0.0f);
    for (std::size_t py = 0; py < 8; ++py) {
        const std::size_t x = py < 4 ? 5 : 6;
        EXPECT_EQ(buffer.cell(x, py / 2)->glyph, SHADE) << py;
        EXPECT_NE(depth[py * 8 + x], INF) << py;
    }
    EXPECT_EQ(drawn(), 4u); // two pixels per cell
}

TEST_F(SnakeRaster, StrictDepthTest) {
    line(0.0f, 0.0f, 3.0f, 0.0f, 2.0f, 2.0f, RED, RED);
    line(0.0f, 0.0f, 3.0f, 0.0f, 2.0f, 2.0f, BLUE, BLUE); // equal depth: the first stays
    EXPECT_EQ(buffer.cell(1, 0)->fg, RED);
    line(0.0f, 0.0f, 3.0f, 0.0f, 1.0f, 1.0f, BLUE, BLUE); // nearer: drawn over
    EXPECT_EQ(buffer.cell(1, 0)->fg, BLUE);
    line(0.0f, 0.0f, 3.0f, 0.0f, 1.5f, 1.5f, RED, RED); // farther: hidden
    EXPECT_EQ(buffer.cell(1, 0)->fg, BLUE);
}

TEST_F(SnakeRaster, LinesAreClippedAndNonFiniteOnesSkipped) {
    line(NaN, 0.0f, 3.0f, 0.0f);
    line(0.0f, 0.0f, INF, 0.0f);
    EXPECT_EQ(drawn(), 0u);
    // Far off screen on both sides: clamped ends, only the visible part drawn.
    line(-1e30f, 2.0f, 1e30f, 2.0f);
    for (std::size_t x = 0; x < 8; ++x)
        EXPECT_EQ(buffer.cell(x, 1)->glyph, SHADE) << x;
    EXPECT_EQ(drawn(), 8u);
}

TEST_F(SnakeRaster, MarkersTruncateAndTestTheirOwnBounds) {
    marker(-0.3f, 2.0f); // a line end here would round to column 0
    marker(2.0f, -0.3f);
    marker(8.0f, 2.0f);
    marker(2.0f, 8.0f);
    marker(NaN, 2.0f);
    marker(2.0f, INF);
    EXPECT_EQ(drawn(), 0u);

    marker(7.9f, 7.9f); // truncated to the last pixel, not rounded past it
    EXPECT_EQ(*buffer.cell(7, 3), (Cell{U'@', RED, RED}));
    marker(0.6f, 0.0f);
    EXPECT_EQ(buffer.cell(0, 0)->glyph, U'@');
    EXPECT_EQ(depth[0], 1.0f);
}

TEST_F(SnakeRaster, MarkersAreDepthTested) {
    line(2.0f, 2.0f, 2.0f, 2.0f, 1.0f, 1.0f, BLUE, BLUE);
    marker(2.4f, 2.4f, 1.0f);
    EXPECT_EQ(buffer.cell(2, 1)->glyph, SHADE);
    marker(2.4f, 2.4f, 0.5f);
    EXPECT_EQ(buffer.cell(2, 1)->glyph, U'@');
}

// ---- Whole frames -------------------------------------------------------------------------

std::size_t count_glyph(const CellBuffer& buffer, char32_t glyph) {
    std::size_t n = 0;
    for (const Cell& c : buffer.cells())
        n += c.glyph == glyph ? 1 : 0;
    return n;
}

TEST(SnakeScene, FrameShowsBoxSnakesAndFood) {
    SnakeScene scene;
    CellBuffer buffer(84, 20);
    draw(scene, buffer, SyncValues{}, 70.0f);
    EXPECT_GT(count_glyph(buffer, U'\u2593'), 10u);
    EXPECT_GE(count_glyph(buffer, U'*'), 1u);
    EXPECT_GE(count_glyph(buffer, U'@'), 1u);
    EXPECT_GT(count_glyph(buffer, U'-') + count_glyph(buffer, U'|') + count_glyph(buffer, U'/') +
                  count_glyph(buffer, U'\\'),
              20u);
}

TEST(SnakeScene, EmptyBufferStillAdvances) {
    for (const auto& [w, h] : {std::pair{0, 20}, {84, 0}}) {
        SnakeScene scene;
        CellBuffer buffer(w, h);
        draw(scene, buffer, SyncValues{1.0f, 0.0f, 0.0f, 4}, 62.1f);
        EXPECT_EQ(scene.last_time, 62.1f);
        EXPECT_EQ(scene.kick_spin, 0.5f);
        for (const Snake& snake : scene.snakes) {
            EXPECT_EQ(snake.last_step_time, step_start(2));
        }
        EXPECT_TRUE(scene.depth.values().empty());
    }
}

TEST(SnakeScene, DepthBufferFollowsTheSizeAndIsReused) {
    SnakeScene scene;
    CellBuffer buffer(84, 20);
    draw(scene, buffer, SyncValues{}, 63.0f);
    ASSERT_EQ(scene.depth.values().size(), 84u * 40u);
    const float* storage = scene.depth.values().data();
    buffer.clear();
    draw(scene, buffer, SyncValues{}, 63.1f);
    EXPECT_EQ(scene.depth.values().data(), storage);

    buffer.resize(100, 30);
    draw(scene, buffer, SyncValues{}, 63.2f);
    EXPECT_EQ(scene.depth.values().size(), 100u * 60u);
    EXPECT_EQ(scene.depth.width(), 100u);
    EXPECT_EQ(scene.depth.rows(), 60u);
}

TEST(SnakeScene, SameTimeGivesSameFrameAfterAnySeek) {
    // The picture depends on the kicks too; with a steady pulse of 0 after a first frame the
    // envelopes are 0 either way, so the frame is a function of t alone.
    SnakeScene direct;
    SnakeScene seeked;
    CellBuffer a(84, 20);
    CellBuffer b(84, 20);
    draw(seeked, b, SyncValues{}, 80.0f);
    b.clear();
    draw(direct, a, SyncValues{}, 72.5f);
    draw(seeked, b, SyncValues{}, 72.5f);
    EXPECT_TRUE(std::equal(a.cells().begin(), a.cells().end(), b.cells().begin()));
}

} // namespace
} // namespace termdemo
