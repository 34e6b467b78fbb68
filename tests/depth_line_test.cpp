#include "engine/depth_line.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace termdemo {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(LineGlyph, BySlopeWithStrictTests) {
    struct Case {
        float dx;
        float dy;
        char32_t glyph;
    };
    for (const Case& c : {
             Case{0.0f, 0.0f, U'-'},    Case{0.0f, 1e-7f, U'-'},
             Case{10.0f, 0.0f, U'-'},   Case{0.0f, -10.0f, U'|'},
             Case{5.0f, 5.0f, U'\\'},   Case{-5.0f, -5.0f, U'\\'},
             Case{5.0f, -5.0f, U'/'},   Case{-5.0f, 5.0f, U'/'},
             Case{3.0f, 6.0f, U'\\'},   Case{6.0f, -3.0f, U'/'},
             Case{3.0f, 6.01f, U'|'},   Case{6.01f, 3.0f, U'-'},
             Case{1e-7f, -1e-7f, U'-'}, // both below the float epsilon
             Case{0.0f, 2e-7f, U'|'},   // one above it
             Case{1.0f, -2.5f, U'|'},   Case{-2.5f, 1.0f, U'-'},
             Case{1.0f, 2.0f, U'\\'},                            // |dy| = 2|dx| is still diagonal
             Case{-1.0f, 2.0f, U'/'},   Case{2.0f, -1.0f, U'/'}, // and so is |dx| = 2|dy|
             Case{1.0f, 2.0001f, U'|'}, Case{2.0001f, 1.0f, U'-'},
         }) {
        EXPECT_EQ(line_glyph(c.dx, c.dy), c.glyph) << c.dx << ", " << c.dy;
    }
}

// ---- Depth-tested drawing -----------------------------------------------------------------

constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};
constexpr char32_t SHADE = U'\u2593';

// An 8 x 4 buffer (8 pixel rows) with its depth buffer cleared to far.
class DepthLine : public ::testing::Test {
  protected:
    CellBuffer buffer{8, 4};
    std::vector<float> depth = std::vector<float>(8 * 8, INF);

    void line(float ax, float ay, float bx, float by, float da = 1.0f, float db = 1.0f,
              Rgb ca = RED, Rgb cb = BLUE, char32_t glyph = SHADE) {
        draw_depth_line(depth, buffer, {ax, ay, da}, {bx, by, db}, glyph, ca, cb);
    }
    std::size_t drawn() const {
        std::size_t n = 0;
        for (const Cell& c : buffer.cells())
            n += c == BLANK ? 0 : 1;
        return n;
    }
};

TEST_F(DepthLine, OnePixelLineTakesColourA) {
    line(2.5f, 0.0f, 2.5f, 0.0f); // both ends round to (3, 0)
    EXPECT_EQ(*buffer.cell(3, 0), (Cell{SHADE, RED, {0, 0, 0}}));
    EXPECT_EQ(drawn(), 1u);
}

TEST_F(DepthLine, TwoPixelLineRunsFromColourAToColourB) {
    line(1.0f, 3.0f, 2.0f, 3.0f); // odd row: the background takes the colour too
    EXPECT_EQ(*buffer.cell(1, 1), (Cell{SHADE, RED, RED}));
    EXPECT_EQ(*buffer.cell(2, 1), (Cell{SHADE, BLUE, BLUE}));
    EXPECT_EQ(drawn(), 2u);
}

TEST_F(DepthLine, ColourAndDepthRunAlongTheLine) {
    line(0.0f, 0.0f, 4.0f, 0.0f, 1.0f, 3.0f, {0, 0, 0}, {200, 100, 9});
    EXPECT_EQ(buffer.cell(2, 0)->fg, (Rgb{100, 50, 5})); // 4.5 rounds away from zero
    EXPECT_EQ(buffer.cell(1, 0)->fg, (Rgb{50, 25, 2}));
    EXPECT_EQ(depth[2], 2.0f);
    EXPECT_EQ(depth[4], 3.0f);
}

TEST_F(DepthLine, SteepAndReversedLinesReachBothEnds) {
    line(6.0f, 7.0f, 5.0f, 0.0f);
    for (std::size_t py = 0; py < 8; ++py) {
        const std::size_t x = py < 4 ? 5 : 6;
        EXPECT_EQ(buffer.cell(x, py / 2)->glyph, SHADE) << py;
        EXPECT_NE(depth[py * 8 + x], INF) << py;
    }
    EXPECT_EQ(drawn(), 4u); // two pixels per cell
}

TEST_F(DepthLine, StrictDepthTest) {
    line(0.0f, 0.0f, 3.0f, 0.0f, 2.0f, 2.0f, RED, RED);
    line(0.0f, 0.0f, 3.0f, 0.0f, 2.0f, 2.0f, BLUE, BLUE); // equal depth: the first stays
    EXPECT_EQ(buffer.cell(1, 0)->fg, RED);
    line(0.0f, 0.0f, 3.0f, 0.0f, 1.0f, 1.0f, BLUE, BLUE); // nearer: drawn over
    EXPECT_EQ(buffer.cell(1, 0)->fg, BLUE);
    line(0.0f, 0.0f, 3.0f, 0.0f, 1.5f, 1.5f, RED, RED); // farther: hidden
    EXPECT_EQ(buffer.cell(1, 0)->fg, BLUE);
}

TEST_F(DepthLine, LinesAreClippedAndNonFiniteOnesSkipped) {
    line(NaN, 0.0f, 3.0f, 0.0f);
    line(0.0f, 0.0f, INF, 0.0f);
    EXPECT_EQ(drawn(), 0u);
    // Far off screen on both sides: clamped ends, only the visible part drawn.
    line(-1e30f, 2.0f, 1e30f, 2.0f);
    for (std::size_t x = 0; x < 8; ++x)
        EXPECT_EQ(buffer.cell(x, 1)->glyph, SHADE) << x;
    EXPECT_EQ(drawn(), 8u);
}

TEST(Blend, RoundsEachChannelHalfAwayFromZero) {
    EXPECT_EQ(blend({0, 0, 0}, {255, 255, 255}, 0.0f), (Rgb{0, 0, 0}));
    EXPECT_EQ(blend({0, 0, 0}, {255, 255, 255}, 1.0f), (Rgb{255, 255, 255}));
    EXPECT_EQ(blend({0, 10, 255}, {1, 0, 0}, 0.5f), (Rgb{1, 5, 128})); // 0.5 and 127.5 round up
}

} // namespace
} // namespace termdemo
