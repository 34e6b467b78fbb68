/*
 * Tests CellBuffer's geometry, bounds checks and half-pixel writes, and Cell's shown_halves and
 * equality. Pixel row py maps to cell row py / 2. An even row writes the upper half through fg, an
 * odd row the lower half through bg. The tests check that writes outside the grid are dropped,
 * that resize keeps content only at unchanged dimensions and rejects an overflowing size with
 * InternalError, and that clear restores BLANK.
 */
#include "engine/buffer.hpp"

#include "core/panic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace termdemo {
namespace {

constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};
constexpr Rgb BLACK{0, 0, 0};

// BLANK equals a space with default colours, as the last test checks.
bool all_blank(const CellBuffer& buffer) {
    const auto cells = buffer.cells();
    return std::all_of(cells.begin(), cells.end(), [](const Cell& c) { return c == BLANK; });
}

TEST(CellBuffer, NewBufferHoldsWidthTimesHeightBlankCells) {
    const CellBuffer buffer(84, 20);
    EXPECT_EQ(buffer.width(), 84u);
    EXPECT_EQ(buffer.height(), 20u);
    EXPECT_EQ(buffer.cells().size(), 84u * 20u);
    EXPECT_TRUE(all_blank(buffer));
}

// With either dimension 0 there is no cell to write, so every write must be dropped and cell_mut
// must give nullptr.
TEST(CellBuffer, EmptyDimensionsHaveNoStorageAndIgnoreEveryWrite) {
    struct Size {
        std::size_t width;
        std::size_t height;
    };
    for (const Size size : {Size{0, 20}, Size{84, 0}, Size{0, 0}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        CellBuffer buffer(size.width, size.height);
        EXPECT_TRUE(buffer.cells().empty());
        buffer.clear();
        buffer.set_pixel(0, 0, RED);
        buffer.set_pixel_glyph(0, 1, RED, U'*');
        buffer.set_pixel_solid(0, 0, RED);
        EXPECT_EQ(buffer.cell_mut(0, 0), nullptr);
        EXPECT_TRUE(buffer.cells().empty());
    }
}

// Writes just outside the grid must not land anywhere, in particular not in the next row
// (x = W) or past the storage (py = 2H).
TEST(CellBuffer, WritesOutsideTheGridChangeNothing) {
    constexpr std::size_t W = 84;
    constexpr std::size_t H = 20;
    CellBuffer buffer(W, H);
    buffer.set_pixel(W, 0, RED);
    buffer.set_pixel(0, 2 * H, RED);
    buffer.set_pixel(0, 2 * H + 1, RED);
    buffer.set_pixel_glyph(W, 5, RED, U'*');
    buffer.set_pixel_solid(3, 2 * H, RED);
    // Coordinates at the size_t maximum must be dropped too.
    buffer.set_pixel(std::numeric_limits<std::size_t>::max(), 0, RED);
    buffer.set_pixel(0, std::numeric_limits<std::size_t>::max(), RED);
    EXPECT_TRUE(all_blank(buffer));
    EXPECT_EQ(buffer.cell_mut(W, 0), nullptr);
    EXPECT_EQ(buffer.cell_mut(0, H), nullptr);

    // The last pixel row and column are inside.
    buffer.set_pixel(W - 1, 2 * H - 1, RED);
    ASSERT_NE(buffer.cell(W - 1, H - 1), nullptr);
    // Pixel row 2H - 1 is odd, so it is the lower half of cell row H - 1: a half block whose fg
    // stays black and whose bg is red.
    EXPECT_EQ(*buffer.cell(W - 1, H - 1), (Cell{UPPER_HALF_BLOCK, BLACK, RED}));
}

TEST(CellBuffer, HalfWritesKeepTheOtherHalf) {
    CellBuffer buffer(84, 20);
    buffer.set_pixel(3, 5, RED); // odd row: the lower half of cell row 2
    EXPECT_EQ(*buffer.cell(3, 2), (Cell{UPPER_HALF_BLOCK, BLACK, RED}));
    // Pixel row 4 is the upper half of the same cell: it sets fg and keeps the red bg.
    buffer.set_pixel(3, 4, BLUE);
    EXPECT_EQ(*buffer.cell(3, 2), (Cell{UPPER_HALF_BLOCK, BLUE, RED}));
    EXPECT_EQ(*buffer.cell(3, 1), BLANK);
    EXPECT_EQ(*buffer.cell(3, 3), BLANK);
}

TEST(CellBuffer, GlyphWritesShowTheGlyphInTheColour) {
    struct Case {
        std::size_t py;
        Cell expected;
    };
    const Case cases[] = {
        {4, {FULL_BLOCK, RED, BLACK}}, // upper half: bg keeps its black
        {5, {FULL_BLOCK, RED, RED}},   // lower half: bg takes the colour too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.py);
        CellBuffer buffer(84, 20);
        // A solid write makes the cell a full block; only an odd row also sets bg.
        buffer.set_pixel_solid(3, c.py, RED);
        EXPECT_EQ(*buffer.cell(3, 2), c.expected);
    }

    // A half write over a glyph cell turns it back into a half block that keeps the colour in
    // the half the glyph was written to.
    CellBuffer buffer(84, 20);
    // An even row puts the glyph's colour in fg and leaves bg black.
    buffer.set_pixel_glyph(3, 4, RED, U'*');
    EXPECT_EQ(*buffer.cell(3, 2), (Cell{U'*', RED, BLACK}));
    buffer.set_pixel(3, 5, BLUE);
    EXPECT_EQ(*buffer.cell(3, 2), (Cell{UPPER_HALF_BLOCK, RED, BLUE}));
}

TEST(CellBuffer, CellMutAddressesRowMajor) {
    CellBuffer buffer(5, 3);
    buffer.cell_mut(4, 1)->glyph = U'x';
    // Row-major: (4, 1) at width 5 is index 1 x 5 + 4 = 9.
    EXPECT_EQ(buffer.cells()[1 * 5 + 4].glyph, U'x');
}

TEST(CellBuffer, ResizeKeepsContentOnlyAtTheSameSize) {
    CellBuffer buffer(84, 20);
    buffer.set_pixel(3, 5, RED);
    const Cell drawn = *buffer.cell(3, 2);

    buffer.resize(84, 20);
    EXPECT_EQ(*buffer.cell(3, 2), drawn);

    // A change of either dimension discards everything, also when the cell count is equal.
    struct Size {
        std::size_t width;
        std::size_t height;
    };
    // 20 x 84 holds the same 1680 cells as 84 x 20 and is still cleared; 0 x 7 leaves no storage.
    for (const Size size : {Size{20, 84}, Size{100, 30}, Size{10, 5}, Size{0, 7}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        // Drawing again before each resize means a blank result shows that the resize itself
        // cleared the cell.
        buffer.set_pixel(3, 5, RED);
        buffer.resize(size.width, size.height);
        EXPECT_EQ(buffer.width(), size.width);
        EXPECT_EQ(buffer.height(), size.height);
        EXPECT_EQ(buffer.cells().size(), size.width * size.height);
        EXPECT_TRUE(all_blank(buffer));
    }
}

TEST(CellBuffer, ResizeOverflowIsAnInternalError) {
    CellBuffer buffer(84, 20);
    // Each dimension takes half the bits of size_t, so the product is 2^digits, one past the
    // maximum.
    const std::size_t huge = std::size_t{1} << (std::numeric_limits<std::size_t>::digits / 2);
    testing::internal::CaptureStderr();
    EXPECT_THROW(buffer.resize(huge, huge), InternalError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "internal error: buffer dimensions overflow\n");
    // The failed resize must leave the old dimensions and cells in place.
    EXPECT_EQ(buffer.width(), 84u); // nothing was changed
    EXPECT_EQ(buffer.cells().size(), 84u * 20u);
}

TEST(CellBuffer, ClearMakesEveryCellBlank) {
    CellBuffer buffer(7, 4);
    // py from 0 to 7 covers both halves of all four rows; x = py % 7 spreads the writes over the
    // columns.
    for (std::size_t py = 0; py < 8; ++py)
        buffer.set_pixel_solid(py % 7, py, RED);
    buffer.clear();
    EXPECT_TRUE(all_blank(buffer));
}

TEST(Cell, ShownHalvesFollowTheGlyph) {
    constexpr Rgb FG{1, 2, 3};
    constexpr Rgb BG{4, 5, 6};
    struct Case {
        char32_t glyph;
        Rgb upper;
        Rgb lower;
    };
    // A space shows bg in both halves; any other glyph, such as '*', shows fg in both.
    const Case cases[] = {
        {UPPER_HALF_BLOCK, FG, BG},
        {LOWER_HALF_BLOCK, BG, FG},
        {FULL_BLOCK, FG, FG},
        {U' ', BG, BG},
        {U'*', FG, FG},
    };
    for (const Case& c : cases) {
        const CellHalves halves = shown_halves({c.glyph, FG, BG});
        EXPECT_EQ(halves.upper, c.upper) << static_cast<unsigned>(c.glyph);
        EXPECT_EQ(halves.lower, c.lower) << static_cast<unsigned>(c.glyph);
    }
}

// The renderer decides what to send by this comparison: one differing channel is enough.
TEST(Cell, DiffersInAnySingleField) {
    using Edit = void (*)(Cell&);
    // Each edit changes exactly one field of BLANK; the index names the failing field.
    const Edit edits[] = {
        [](Cell& c) { c.glyph = UPPER_HALF_BLOCK; },
        [](Cell& c) { c.fg.r = 1; },
        [](Cell& c) { c.fg.g = 1; },
        [](Cell& c) { c.fg.b = 1; },
        [](Cell& c) { c.bg.r = 1; },
        [](Cell& c) { c.bg.g = 1; },
        [](Cell& c) { c.bg.b = 1; },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        Cell cell = BLANK;
        edits[i](cell);
        EXPECT_NE(cell, BLANK) << "field " << i;
    }
    EXPECT_EQ((Cell{U' ', {}, {}}), BLANK);
}

} // namespace
} // namespace termdemo
