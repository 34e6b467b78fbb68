// termdemo-export video, run as a program, its files decoded again by the real ffmpeg: the
// lossless picture against the frames the tool writes as cells, the sound against the track,
// the MP4's streams, and the progress line.
#include "music/synth.hpp"
#include "support/pty_harness.hpp"
#include "support/run_program.hpp"
#include "support/video_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace termdemo::test {
namespace {

constexpr std::size_t CELL_W = 8;
constexpr std::size_t CELL_H = 16;

ProgramResult run_export(const std::vector<std::string>& args) {
    return run_program(TERMDEMO_EXPORT_BINARY, args);
}

// What ffmpeg decodes from the file's first video or audio stream, as raw bytes.
std::string decoded(const std::string& path, bool video) {
    const ProgramResult result =
        video
            ? run_program(FFMPEG, {"-v", "error", "-i", path, "-map", "0:v:0", "-f", "rawvideo",
                                   "-pix_fmt", "rgb24", "-"})
            : run_program(FFMPEG, {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "f32le", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

struct Rgb8 {
    int r, g, b;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

struct CellRecord {
    char32_t glyph;
    Rgb8 fg;
    Rgb8 bg;
};

// Frames as `frames --format cells` writes them: W x H records of glyph, fg, bg.
std::vector<CellRecord> cell_records(const std::string& bytes) {
    std::vector<CellRecord> cells;
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i + 10 <= bytes.size(); i += 10) {
        const char32_t glyph = byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 |
                               static_cast<char32_t>(byte(i + 3)) << 24;
        cells.push_back({glyph,
                         {byte(i + 4), byte(i + 5), byte(i + 6)},
                         {byte(i + 7), byte(i + 8), byte(i + 9)}});
    }
    return cells;
}

bool is_half_block(char32_t glyph) {
    return glyph == U'\u2580' || glyph == U'\u2584' || glyph == U'\u2588' || glyph == U' ';
}

// The colours of the cell's upper and lower half, as a terminal shows a half-block cell.
std::pair<Rgb8, Rgb8> halves(const CellRecord& cell) {
    if (cell.glyph == U'\u2580') return {cell.fg, cell.bg};
    if (cell.glyph == U'\u2584') return {cell.bg, cell.fg};
    if (cell.glyph == U' ') return {cell.bg, cell.bg};
    return {cell.fg, cell.fg};
}

// Whether v lies between a and b, give or take one for rounding.
bool between(int v, int a, int b) {
    return v >= std::min(a, b) - 1 && v <= std::max(a, b) + 1;
}

int distance(const Rgb8& a, const Rgb8& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST_F(ExportVideo, LosslessVideoShowsTheFramesAndPlaysTheTrackExactly) {
    // The spike ball's last half second and the snakes' first: strokes, heads and food.
    constexpr std::size_t W = 84, H = 20, FPS = 10;
    constexpr double FROM = 61.2, TO = 62.2;
    const std::string path = dir + "/clip.mkv";
    const ProgramResult result = run_export({"video", "--size", "84x20", "--fps", "10", "--from",
                                             "61.2", "--to", "62.2", "--lossless", path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(files(), std::set<std::string>{"clip.mkv"});

    // The same times through the frames command: from + n / fps, rounded once to binary32.
    std::vector<std::string> frames_args = {"frames", "--size", "84x20", "--format", "cells"};
    for (std::size_t n = 0; FROM + static_cast<double>(n) / FPS < TO; ++n) {
        char time[32];
        std::snprintf(time, sizeof time, "%.9g",
                      static_cast<double>(static_cast<float>(FROM + static_cast<double>(n) / FPS)));
        frames_args.emplace_back(time);
    }
    const std::size_t frame_count = frames_args.size() - 5;
    ASSERT_EQ(frame_count, 10U);
    const ProgramResult frames = run_export(frames_args);
    ASSERT_EQ(frames.status, 0) << frames.err;
    const std::vector<CellRecord> cells = cell_records(frames.out);
    ASSERT_EQ(cells.size(), frame_count * W * H);

    const std::string picture = decoded(path, true);
    const std::size_t frame_bytes = W * CELL_W * H * CELL_H * 3;
    ASSERT_EQ(picture.size(), frame_count * frame_bytes) << "frames of 672 x 320 pixels expected";
    const auto pixel = [&](std::size_t frame, std::size_t px, std::size_t py) {
        const std::size_t at = frame * frame_bytes + 3 * (py * W * CELL_W + px);
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(picture[i]); };
        return Rgb8{byte(at), byte(at + 1), byte(at + 2)};
    };

    std::size_t wrong_half_blocks = 0;
    std::set<char32_t> glyphs_drawn;
    for (std::size_t f = 0; f < frame_count; ++f) {
        for (std::size_t y = 0; y < H; ++y) {
            for (std::size_t x = 0; x < W; ++x) {
                const CellRecord& cell = cells[(f * H + y) * W + x];
                if (is_half_block(cell.glyph)) {
                    const auto [upper, lower] = halves(cell);
                    for (std::size_t py = 0; py < CELL_H; ++py) {
                        for (std::size_t px = 0; px < CELL_W; ++px) {
                            const Rgb8 expected = py < CELL_H / 2 ? upper : lower;
                            if (pixel(f, x * CELL_W + px, y * CELL_H + py) != expected) {
                                ++wrong_half_blocks;
                            }
                        }
                    }
                    continue;
                }
                // Another glyph: its shape in the foreground colour over the background.
                SCOPED_TRACE("frame " + std::to_string(f) + ", cell " + std::to_string(x) + "," +
                             std::to_string(y) + ", glyph U+" + std::to_string(cell.glyph));
                std::size_t background = 0;
                std::size_t stroke = 0;
                for (std::size_t py = 0; py < CELL_H; ++py) {
                    for (std::size_t px = 0; px < CELL_W; ++px) {
                        const Rgb8 p = pixel(f, x * CELL_W + px, y * CELL_H + py);
                        ASSERT_TRUE(between(p.r, cell.bg.r, cell.fg.r) &&
                                    between(p.g, cell.bg.g, cell.fg.g) &&
                                    between(p.b, cell.bg.b, cell.fg.b))
                            << "a pixel that is no blend of fg and bg";
                        if (p == cell.bg) ++background;
                        if (distance(p, cell.fg) < distance(p, cell.bg)) ++stroke;
                    }
                }
                // The strokes of the spike ball and the snakes' wireframe, heads and food.
                if (std::u32string_view(U"-|/\\@*").find(cell.glyph) == std::u32string_view::npos ||
                    distance(cell.fg, cell.bg) < 96) {
                    continue;
                }
                glyphs_drawn.insert(cell.glyph);
                EXPECT_GE(stroke, 3U) << "no stroke in the foreground colour";
                EXPECT_GE(background, CELL_W * CELL_H / 4) << "a filled rectangle, not a glyph";
            }
        }
    }
    EXPECT_EQ(wrong_half_blocks, 0U);
    EXPECT_TRUE(glyphs_drawn.contains(U'@')) << "no snake's head in the clip";
    EXPECT_TRUE(glyphs_drawn.contains(U'-') || glyphs_drawn.contains(U'|') ||
                glyphs_drawn.contains(U'/') || glyphs_drawn.contains(U'\\'))
        << "no spike stroke in the clip";

    // The sound: samples round(61.2 x 44100) = 2698920 to round(62.2 x 44100) = 2743020.
    const std::string sound = decoded(path, false);
    const SharedTrack track = render_track();
    ASSERT_EQ(sound.size(), (2743020U - 2698920U) * 4);
    EXPECT_EQ(std::memcmp(sound.data(), track->data() + 2698920, sound.size()), 0)
        << "the sound is not the track's slice bit for bit";
}

TEST_F(ExportVideo, Mp4HasH264AndAacOfTheClipsLengthWithTheIndexFirst) {
    const std::string path = dir + "/clip.mp4";
    const ProgramResult result =
        run_export({"video", "--size", "84x20", "--fps", "30", "--from", "82", "--to", "84", path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(files(), std::set<std::string>{"clip.mp4"});

    const ProgramResult probe =
        run_program(FFPROBE, {"-v", "error", "-show_entries",
                              "stream=codec_type,codec_name,pix_fmt,width,height,duration", "-of",
                              "compact=p=0:nk=1", path});
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::istringstream lines(probe.out);
    std::string video, audio;
    std::getline(lines, video);
    std::getline(lines, audio);
    EXPECT_TRUE(video.starts_with("h264|video|672|320|yuv420p|")) << video;
    EXPECT_TRUE(audio.starts_with("aac|audio|")) << audio;
    for (const std::string& line : {video, audio}) {
        const double duration = std::strtod(line.substr(line.rfind('|') + 1).c_str(), nullptr);
        EXPECT_NEAR(duration, 2.0, 0.05) << line;
    }

    // The index (moov) comes before the media data (mdat), so a browser can play it at once.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

TEST_F(ExportVideo, ProgressIsShownOnATerminalOnly) {
    const std::vector<std::string> args = {TERMDEMO_EXPORT_BINARY,
                                           "video",
                                           "--size",
                                           "84x20",
                                           "--fps",
                                           "20",
                                           "--from",
                                           "1",
                                           "--to",
                                           "2",
                                           dir + "/clip.mp4"};
    PtyProcess on_terminal = PtyProcess::run(args, {.stderr_to_terminal = true});
    EXPECT_EQ(on_terminal.wait(), ExitStatus::exited(0));
    EXPECT_NE(on_terminal.output().find("\r20/20 frames  100%  "), std::string::npos)
        << on_terminal.output();
    EXPECT_TRUE(on_terminal.output().ends_with("left\x1b[K\r\n")) << on_terminal.output();

    const ProgramResult piped = run_export(std::vector<std::string>(args.begin() + 1, args.end()));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out + piped.err, "");
}

TEST(ExportVideoHelp, ShowsTheVideoCommand) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"video", "--help"},
          std::vector<std::string>{"video", "--fps", "30", "-h"}}) {
        SCOPED_TRACE(args.back());
        const ProgramResult result = run_export(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find("\n       termdemo-export video [--size WxH] [--fps N]"),
                  std::string::npos)
            << result.out;
    }
}

} // namespace
} // namespace termdemo::test
