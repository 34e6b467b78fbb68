// termdemo-export, run as a program: its arguments, and its frames compared value for value
// with frames drawn here through the library along the run's per-frame path.
#include "engine/buffer.hpp"
#include "music/score.hpp"
#include "scenes/timeline.hpp"
#include "support/frames.hpp"
#include "support/run_program.hpp"
#include "support/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace termdemo {
namespace {

using test::ProgramResult;

ProgramResult run_export(const std::vector<std::string>& args, const char* stdout_path = nullptr) {
    return test::run_program(TERMDEMO_EXPORT_BINARY, args, stdout_path);
}

// A time as given on the command line and as the float it stands for.
struct Time {
    const char* text;
    float value;
};

// Times across the whole demo: scene starts (full flash), flashes under way, the middle of
// scenes, the end of the track and after it.
const std::vector<Time> TIMES = {
    {"0", 0.0f},     {"7.5", 7.5f},   {"13.714286", 13.714286f}, {"14.0142860", 14.014286f},
    {"30", 30.0f},   {"41.5", 41.5f}, {"51.428574", 51.428574f}, {"56.25", 56.25f},
    {"70", 70.0f},   {"88", 88.0f},   {"92.57143", 92.57143f},   {"1e2", 100.0f},
    {"-2.5", -2.5f},
};

std::vector<std::string> frames_args(const std::string& size, const std::string& format,
                                     const std::vector<Time>& times) {
    std::vector<std::string> args = {"frames", "--size", size, "--format", format};
    for (const Time& t : times)
        args.emplace_back(t.text);
    return args;
}

// The frames of a run at the given times: one state, one buffer, cleared every frame.
std::vector<CellBuffer> replay(std::size_t width, std::size_t height,
                               const std::vector<Time>& times) {
    const auto state = std::make_unique<DemoState>();
    CellBuffer buffer(width, height);
    std::vector<CellBuffer> frames;
    for (const Time& t : times) {
        buffer.clear();
        draw_frame(*state, buffer, sync_values(t.value), t.value);
        frames.push_back(buffer);
    }
    return frames;
}

std::string cells_bytes(const CellBuffer& frame) {
    std::string bytes;
    for (const Cell& cell : frame.cells()) {
        const auto glyph = static_cast<std::uint32_t>(cell.glyph);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(glyph >> shift));
        for (const Rgb c : {cell.fg, cell.bg}) {
            bytes.push_back(static_cast<char>(c.r));
            bytes.push_back(static_cast<char>(c.g));
            bytes.push_back(static_cast<char>(c.b));
        }
    }
    return bytes;
}

// Two pixels per cell: upper half block fg over bg, lower half block bg over fg, a space
// its bg twice, the full block and any other glyph its fg twice.
std::string ppm_bytes(const CellBuffer& frame) {
    std::string bytes = "P6\n" + std::to_string(frame.width()) + " " +
                        std::to_string(2 * frame.height()) + "\n255\n";
    for (std::size_t py = 0; py < 2 * frame.height(); ++py) {
        for (std::size_t x = 0; x < frame.width(); ++x) {
            const Cell& cell = *frame.cell(x, py / 2);
            const bool top = py % 2 == 0;
            Rgb c = cell.fg;
            if (cell.glyph == U'\u2580') c = top ? cell.fg : cell.bg;
            if (cell.glyph == U'\u2584') c = top ? cell.bg : cell.fg;
            if (cell.glyph == U' ') c = cell.bg;
            bytes.push_back(static_cast<char>(c.r));
            bytes.push_back(static_cast<char>(c.g));
            bytes.push_back(static_cast<char>(c.b));
        }
    }
    return bytes;
}

TEST(ExportTool, BadArgumentsGiveOneLineOnStandardErrorAndStatus2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"pictures"},
        {"frames", "1"},
        {"frames", "--size"},
        {"frames", "--size", "84", "1"},
        {"frames", "--size", "84x", "1"},
        {"frames", "--size", "x20", "1"},
        {"frames", "--size", "0x20", "1"},
        {"frames", "--size", "84x0", "1"},
        {"frames", "--size", "65536x20", "1"},
        {"frames", "--size", "-84x20", "1"},
        {"frames", "--size", "84x20x3", "1"},
        {"frames", "--size", "84X20", "1"},
        {"frames", "--size", "84x20", "--format", "gif", "1"},
        {"frames", "--size", "84x20", "--format"},
        {"frames", "--size", "84x20", "--colour", "1"},
        {"frames", "--size", "84x20", "abc"},
        {"frames", "--size", "84x20", "1.5s"},
        {"frames", "--size", "84x20", ""},
        {"frames", "--size", "84x20", "."},
        {"frames", "--size", "84x20", "1e"},
        {"frames", "--size", "84x20", " 1"},
        {"frames", "--size", "84x20", "0x10"},
        {"frames", "--size", "84x20", "nan"},
        {"frames", "--size", "84x20", "inf"},
        {"frames", "--size", "84x20", "1e39"},
        {"frames", "--size", "84x20"},
        {"frames", "--format", "ppm", "1"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& arg : args)
            shown += " '" + arg + "'";
        SCOPED_TRACE(shown);
        EXPECT_TRUE(test::is_usage_error(run_export(args), "termdemo-export: "));
    }
}

TEST(ExportTool, HelpExplainsTheCommandAndSucceeds) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"-h"}, {"frames", "--help"}, {"frames", "--size", "84x20", "--help"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        const ProgramResult result = run_export(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(result.out.starts_with("usage: termdemo-export frames --size WxH"))
            << result.out;
        EXPECT_NE(result.out.find("ppm"), std::string::npos);
    }
}

// An anchor that does not come from the drawing code: the FNV-1a digest of the cells of one
// frame every 2.3 s at 97 x 31, as the released programs drew them. Any change of a single
// colour value of any scene, on any machine or C library, shows here.
TEST(ExportTool, FramesMatchTheReleasedDigest) {
    std::vector<std::string> args = {"frames", "--size", "97x31"};
    for (int i = 0; i <= 40; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "%.2f", 0.05 + 2.3 * i);
        args.emplace_back(time);
    }
    const ProgramResult result = run_export(args);
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(result.out.size(), 41U * 97U * 31U * 10U);
    std::uint64_t digest = 0xcbf29ce484222325U;
    for (const char byte : result.out) {
        digest ^= static_cast<unsigned char>(byte);
        digest *= 0x100000001b3U;
    }
    EXPECT_EQ(digest, 0xfc69cacd4d093804U);
}

// The same drawing calls on both sides: this holds the record format and the replay (one state,
// one buffer, in order); what a run really shows is compared in the frame loop's key test.
TEST(ExportTool, CellsAreTheReplayedFramesInTheirRecordFormat) {
    struct Size {
        const char* text;
        std::size_t width;
        std::size_t height;
    };
    for (const Size size : {Size{"84x20", 84, 20}, Size{"97x31", 97, 31}}) {
        SCOPED_TRACE(size.text);
        const ProgramResult result = run_export(frames_args(size.text, "cells", TIMES));
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        ASSERT_EQ(result.out.size(), TIMES.size() * size.width * size.height * 10);
        std::string expected;
        for (const CellBuffer& frame : replay(size.width, size.height, TIMES)) {
            expected += cells_bytes(frame);
        }
        EXPECT_TRUE(result.out == expected) << "the frames differ";
    }
    // cells is the default format.
    EXPECT_EQ(run_export({"frames", "--size", "84x20", "88"}).out,
              run_export(frames_args("84x20", "cells", {{"88", 88.0f}})).out);
}

TEST(ExportTool, PpmShowsEachCellAsTwoPixels) {
    const ProgramResult result = run_export(frames_args("84x20", "ppm", TIMES));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string header = "P6\n84 40\n255\n";
    const std::size_t frame_size = header.size() + 84 * 40 * 3;
    ASSERT_EQ(result.out.size(), TIMES.size() * frame_size);
    const std::vector<CellBuffer> frames = replay(84, 20, TIMES);
    for (std::size_t k = 0; k < TIMES.size(); ++k) {
        SCOPED_TRACE(TIMES[k].text);
        const std::string image = result.out.substr(k * frame_size, frame_size);
        EXPECT_TRUE(image.starts_with(header));
        EXPECT_TRUE(image == ppm_bytes(frames[k])) << "the pictures differ";
    }
    // The first frame of the plasma is all white under its flash.
    const std::string flashed = result.out.substr(2 * frame_size + header.size(), 84 * 40 * 3);
    EXPECT_EQ(flashed, std::string(84 * 40 * 3, '\xff'));
}

TEST(ExportTool, AnsiIsTheRenderersOutputWithItsPreviousFrameKept) {
    const ProgramResult once = run_export(frames_args("84x20", "ansi", {{"88", 88.0f}}));
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_TRUE(once.out.starts_with("\x1b[1;1H\x1b[38;2;"));
    // The same frame again adds nothing.
    EXPECT_EQ(run_export(frames_args("84x20", "ansi", {{"88", 88.0f}, {"88.0", 88.0f}})).out,
              once.out);

    // Full frames and differences together put exactly the last frame on the terminal. Close
    // times give differences with gaps between the changed cells.
    const std::vector<Time> sequence = {
        {"0", 0.0f},       {"13.714286", 13.714286f}, {"14.0142860", 14.014286f},
        {"85", 85.0f},     {"85.0167", 85.0167f},     {"88", 88.0f},
        {"88.01", 88.01f}, {"1e2", 100.0f},           {"-2.5", -2.5f},
    };
    for (std::size_t count = 1; count <= sequence.size(); ++count) {
        const std::vector<Time> times(sequence.begin(),
                                      sequence.begin() + static_cast<std::ptrdiff_t>(count));
        SCOPED_TRACE(times.back().text);
        const ProgramResult result = run_export(frames_args("84x20", "ansi", times));
        ASSERT_EQ(result.status, 0) << result.err;
        test::TerminalScreen screen(84, 20);
        screen.feed(result.out);
        EXPECT_EQ(screen.unrecognised(), 0u) << "bytes a terminal does not understand";
        EXPECT_TRUE(test::same_frame(screen.cells(), replay(84, 20, times).back()));
    }
}

TEST(ExportTool, WriteErrorGivesTheSystemsTextAndStatus1) {
    for (const char* format : {"cells", "ppm", "ansi"}) {
        SCOPED_TRACE(format);
        const ProgramResult result =
            run_export(frames_args("84x20", format, {{"1", 1.0f}}), "/dev/full");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "termdemo-export: error: No space left on device\n");
    }
}

} // namespace
} // namespace termdemo
