#include "engine/renderer.hpp"

#include "core/synchronized_output.hpp"
#include "engine/buffer.hpp"
#include "support/frames.hpp"
#include "support/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace termdemo {
namespace {

std::string move_to(std::size_t row, std::size_t column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string colour_pair(Rgb fg, Rgb bg) {
    return "\x1b[38;2;" + std::to_string(fg.r) + ";" + std::to_string(fg.g) + ";" +
           std::to_string(fg.b) + "m\x1b[48;2;" + std::to_string(bg.r) + ";" +
           std::to_string(bg.g) + ";" + std::to_string(bg.b) + "m";
}

const std::string UPPER_HALF_UTF8 = "\xE2\x96\x80";

// An in-memory file that collects what the renderer writes; take() returns the bytes written
// since the last take().
class Capture {
  public:
    Capture() : fd_(::memfd_create("frames", 0)) {}
    ~Capture() { ::close(fd_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    int fd() const { return fd_; }

    std::string take() {
        std::string bytes;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::pread(fd_, chunk, sizeof chunk, offset_);
            if (n <= 0) break;
            bytes.append(chunk, static_cast<std::size_t>(n));
            offset_ += n;
        }
        return bytes;
    }

  private:
    int fd_;
    off_t offset_ = 0;
};

// A frame in which every cell has colours different from its left neighbour, all channels
// of three digits: the longest output a frame of this size can have.
CellBuffer busy_frame(std::size_t width, std::size_t height) {
    CellBuffer buffer(width, height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint8_t>(100 + (y * width + x) % 150);
            *buffer.cell_mut(x, y) = {UPPER_HALF_BLOCK, {v, 200, 255}, {255, v, 123}};
        }
    }
    return buffer;
}

// What a full frame of busy_frame is: one cursor move, then a colour pair before every glyph.
std::string full_busy_frame(const CellBuffer& buffer) {
    std::string expected = move_to(1, 1);
    for (const Cell& cell : buffer.cells())
        expected += colour_pair(cell.fg, cell.bg) + "\xE2\x96\x80";
    return expected;
}

// Compares long outputs without printing them whole: the sizes and the first difference.
testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    return testing::AssertionFailure()
           << actual.size() << " bytes instead of " << expected.size() << ", first difference at "
           << at << "\n  actual:   " << testing::PrintToString(actual.substr(from, 80))
           << "\n  expected: " << testing::PrintToString(expected.substr(from, 80));
}

TEST(Renderer, FirstFrameOfABlankBufferIsOneMoveOnePairAndTheSpaces) {
    Capture capture;
    Renderer renderer(capture.fd());
    const CellBuffer buffer(84, 20);
    ASSERT_FALSE(renderer.render(buffer));
    EXPECT_EQ(capture.take(), "\x1b[1;1H\x1b[38;2;0;0;0m\x1b[48;2;0;0;0m" + std::string(1680, ' '));

    // The same frame again: nothing to send.
    ASSERT_FALSE(renderer.render(buffer));
    EXPECT_EQ(capture.take(), "");
}

// Changes against a blank previous frame of 84 x 20, and the exact bytes they must produce.
TEST(Renderer, SendsOnlyChangedCellsWithTheFewestMovesAndPairs) {
    constexpr Rgb RED{255, 0, 0};
    constexpr Rgb BLUE{0, 0, 255};
    constexpr Rgb BLACK{};
    struct Change {
        std::size_t x;
        std::size_t y;
        Cell cell;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        std::string expected;
    };
    const Cell red_on_blue{UPPER_HALF_BLOCK, RED, BLUE};
    const Cell blue_on_red{UPPER_HALF_BLOCK, BLUE, RED};
    const std::string glyph = UPPER_HALF_UTF8;
    const Case cases[] = {
        {"a run of two with equal colours",
         {{5, 3, red_on_blue}, {6, 3, red_on_blue}},
         move_to(4, 6) + colour_pair(RED, BLUE) + glyph + glyph},
        {"a run across a row end continues without a move",
         {{83, 3, red_on_blue}, {0, 4, red_on_blue}},
         move_to(4, 84) + colour_pair(RED, BLUE) + glyph + glyph},
        {"a gap needs a move and the pair again",
         {{2, 3, red_on_blue}, {7, 3, red_on_blue}},
         move_to(4, 3) + colour_pair(RED, BLUE) + glyph + move_to(4, 8) + colour_pair(RED, BLUE) +
             glyph},
        {"a colour change inside a run sends a new pair",
         {{5, 3, red_on_blue}, {6, 3, blue_on_red}, {7, 3, red_on_blue}, {8, 3, red_on_blue}},
         move_to(4, 6) + colour_pair(RED, BLUE) + glyph + colour_pair(BLUE, RED) + glyph +
             colour_pair(RED, BLUE) + glyph + glyph},
        {"only the bg differs",
         {{5, 3, {U'x', RED, BLACK}}, {6, 3, {U'x', RED, BLUE}}},
         move_to(4, 6) + colour_pair(RED, BLACK) + "x" + colour_pair(RED, BLUE) + "x"},
        {"a glyph change alone, colours as before",
         {{0, 0, {U'#', BLACK, BLACK}}},
         move_to(1, 1) + colour_pair(BLACK, BLACK) + "#"},
        {"the last cell of the frame",
         {{83, 19, red_on_blue}},
         move_to(20, 84) + colour_pair(RED, BLUE) + glyph},
        {"numbers without leading zeros",
         {{9, 9, {U'.', {7, 10, 99}, {100, 0, 255}}}},
         "\x1b[10;10H\x1b[38;2;7;10;99m\x1b[48;2;100;0;255m."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        Renderer renderer(capture.fd());
        CellBuffer buffer(84, 20);
        ASSERT_FALSE(renderer.render(buffer));
        capture.take();
        for (const Change& change : c.changes)
            *buffer.cell_mut(change.x, change.y) = change.cell;
        ASSERT_FALSE(renderer.render(buffer));
        EXPECT_EQ(capture.take(), c.expected);
    }
}

TEST(Renderer, GlyphsGoOutInUtf8) {
    struct Case {
        char32_t glyph;
        std::string utf8;
    };
    const Case cases[] = {
        {U'A', "A"},
        {U'\u00E9', "\xC3\xA9"},
        {U'\u2580', "\xE2\x96\x80"},
        {U'\u2588', "\xE2\x96\x88"},
        {U'\U0001F600', "\xF0\x9F\x98\x80"},
        {static_cast<char32_t>(0xD800), "\xEF\xBF\xBD"},   // a surrogate is no character
        {static_cast<char32_t>(0x110000), "\xEF\xBF\xBD"}, // beyond Unicode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.glyph));
        Capture capture;
        Renderer renderer(capture.fd());
        CellBuffer buffer(1, 1);
        buffer.cell_mut(0, 0)->glyph = c.glyph;
        ASSERT_FALSE(renderer.render(buffer));
        EXPECT_EQ(capture.take(), move_to(1, 1) + colour_pair({}, {}) + c.utf8);
    }
}

TEST(Renderer, SizeChangeOrDroppedFrameWritesTheNextFrameInFull) {
    Capture capture;
    Renderer renderer(capture.fd());
    const std::string blank_pair = colour_pair({}, {});
    ASSERT_FALSE(renderer.render(CellBuffer(84, 20)));
    capture.take();

    // Same cell count, other shape: still a new size.
    ASSERT_FALSE(renderer.render(CellBuffer(20, 84)));
    EXPECT_EQ(capture.take(), move_to(1, 1) + blank_pair + std::string(1680, ' '));
    ASSERT_FALSE(renderer.render(CellBuffer(85, 21)));
    EXPECT_EQ(capture.take(), move_to(1, 1) + blank_pair + std::string(85 * 21, ' '));

    renderer.drop_previous();
    ASSERT_FALSE(renderer.render(CellBuffer(85, 21)));
    EXPECT_EQ(capture.take(), move_to(1, 1) + blank_pair + std::string(85 * 21, ' '));

    // Empty frames write nothing, and the frame after them is full again.
    ASSERT_FALSE(renderer.render(CellBuffer(0, 21)));
    ASSERT_FALSE(renderer.render(CellBuffer(85, 0)));
    EXPECT_EQ(capture.take(), "");
    ASSERT_FALSE(renderer.render(CellBuffer(2, 1)));
    EXPECT_EQ(capture.take(), move_to(1, 1) + blank_pair + "  ");
}

TEST(Renderer, OutputLargerThanItsBufferArrivesIntact) {
    Capture capture;
    Renderer renderer(capture.fd());
    const CellBuffer buffer = busy_frame(400, 120);
    const std::string expected = full_busy_frame(buffer);
    ASSERT_GT(expected.size(), 20 * Renderer::OUTPUT_CAPACITY);
    ASSERT_FALSE(renderer.render(buffer));
    EXPECT_TRUE(same_bytes(capture.take(), expected));
}

// A descriptor that refuses bytes for a while (non-blocking, with a slow reader) still gets
// every byte in order.
TEST(Renderer, NonBlockingDescriptorGetsTheWholeFrame) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    std::string received;
    std::thread reader([&] {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0) break;
            received.append(chunk, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const CellBuffer buffer = busy_frame(200, 60);
    {
        Renderer renderer(fds[1]);
        EXPECT_FALSE(renderer.render(buffer));
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_TRUE(same_bytes(received, full_busy_frame(buffer)));
}

// What the bytes put on a real terminal: after each frame of a sequence, the screen shows
// exactly that frame. The changes leave gaps, run across row ends (where the terminal's own
// wrap carries the cursor on), reach the last cell, and use glyphs of one to three bytes.
TEST(Renderer, TheTerminalShowsEachFrameOfASequence) {
    constexpr std::size_t WIDTH = 84;
    constexpr std::size_t HEIGHT = 20;
    Capture capture;
    Renderer renderer(capture.fd());
    test::TerminalScreen screen(WIDTH, HEIGHT);

    CellBuffer buffer = busy_frame(WIDTH, HEIGHT);
    const auto frame_shown = [&](const char* name) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(renderer.render(buffer));
        screen.feed(capture.take());
        EXPECT_EQ(screen.unrecognised(), 0u);
        EXPECT_TRUE(test::same_frame(screen.cells(), buffer));
    };
    frame_shown("a full frame, a colour pair per cell");

    const Cell plain{U'-', {200, 100, 50}, {0, 0, 0}};
    for (std::size_t x = 80; x < WIDTH; ++x)
        *buffer.cell_mut(x, 4) = plain; // row 4 ends and row 5 begins in one run
    for (std::size_t x = 0; x < 6; ++x)
        *buffer.cell_mut(x, 5) = plain;
    *buffer.cell_mut(10, 7) = {U'\u00E9', {1, 2, 3}, {250, 251, 252}};
    *buffer.cell_mut(12, 7) = {U'\u2593', {9, 9, 9}, {0, 0, 0}};
    *buffer.cell_mut(WIDTH - 1, HEIGHT - 1) = {FULL_BLOCK, {0, 255, 0}, {0, 0, 255}};
    frame_shown("runs across a row end, gaps, two- and three-byte glyphs, the last cell");

    buffer.clear();
    frame_shown("everything back to blank");
    *buffer.cell_mut(WIDTH - 1, HEIGHT - 2) = {LOWER_HALF_BLOCK, {7, 7, 7}, {8, 8, 8}};
    *buffer.cell_mut(0, HEIGHT - 1) = {UPPER_HALF_BLOCK, {7, 7, 7}, {8, 8, 8}};
    frame_shown("the last cell of one row and the first of the next");
}

// A live run's frames are the same bytes between the brackets of synchronized output, and a
// frame that writes nothing writes no brackets either.
TEST(Renderer, BracketedFramesAreTheSameBytesBetweenTheBrackets) {
    Capture plain_capture;
    Capture bracketed_capture;
    Renderer plain(plain_capture.fd());
    Renderer bracketed(bracketed_capture.fd(), FrameBrackets::synchronized);
    const CellBuffer busy = busy_frame(200, 60);
    CellBuffer changed = busy;
    *changed.cell_mut(5, 3) = {U'x', {1, 2, 3}, {4, 5, 6}};
    *changed.cell_mut(199, 59) = {FULL_BLOCK, {7, 8, 9}, {0, 0, 0}};
    const std::vector<std::pair<const char*, CellBuffer>> frames = {
        {"a full frame larger than the output buffer", busy},
        {"the same frame again", busy},
        {"two changed cells", changed},
        {"a new size", CellBuffer(84, 20)},
        {"no cells", CellBuffer(0, 20)},
    };
    for (const auto& [name, frame] : frames) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(plain.render(frame));
        ASSERT_FALSE(bracketed.render(frame));
        const std::string bytes = plain_capture.take();
        const std::string expected = bytes.empty()
                                         ? ""
                                         : std::string(BEGIN_SYNCHRONIZED_UPDATE) + bytes +
                                               std::string(END_SYNCHRONIZED_UPDATE);
        EXPECT_TRUE(same_bytes(bracketed_capture.take(), expected));
    }
}

class SigpipeIgnored {
  public:
    SigpipeIgnored() { previous_ = std::signal(SIGPIPE, SIG_IGN); }
    ~SigpipeIgnored() { std::signal(SIGPIPE, previous_); }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

  private:
    void (*previous_)(int);
};

// A failed write is returned, and the failed frame does not count as written: once the
// descriptor works again, the same frame is sent against the last frame that went out. This
// holds both for an error while the cells are written (a frame above the output buffer) and
// for one in the final flush (a small frame).
TEST(Renderer, WriteErrorIsReturnedAndThePreviousFrameKept) {
    const SigpipeIgnored sigpipe_ignored;
    struct Case {
        const char* name;
        CellBuffer frame;
    };
    CellBuffer one_cell(84, 20);
    *one_cell.cell_mut(5, 3) = {U'x', {1, 2, 3}, {4, 5, 6}};
    const Case cases[] = {
        {"error while writing the cells", busy_frame(84, 20)},
        {"error in the final flush", one_cell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the frame looks like when it follows a blank frame.
        std::string expected;
        {
            Capture reference;
            Renderer renderer(reference.fd());
            ASSERT_FALSE(renderer.render(CellBuffer(84, 20)));
            reference.take();
            ASSERT_FALSE(renderer.render(c.frame));
            expected = reference.take();
        }

        Capture before;
        Capture after;
        const int fd = ::dup(before.fd()); // the renderer's descriptor, redirected below
        ASSERT_GE(fd, 0);
        {
            Renderer renderer(fd);
            ASSERT_FALSE(renderer.render(CellBuffer(84, 20)));

            int broken[2];
            ASSERT_EQ(::pipe(broken), 0);
            ::close(broken[0]);
            ASSERT_GE(::dup2(broken[1], fd), 0);
            ::close(broken[1]);
            EXPECT_EQ(renderer.render(c.frame), std::error_code(EPIPE, std::system_category()));

            ASSERT_GE(::dup2(after.fd(), fd), 0);
            EXPECT_FALSE(renderer.render(c.frame));
            EXPECT_TRUE(same_bytes(after.take(), expected));
        }
        EXPECT_EQ(after.take(), ""); // release sends nothing more
        ::close(fd);
    }
}

} // namespace
} // namespace termdemo
