// termdemo-export video's lossless picture against the frames the tool writes as cells, under
// two monospace fonts: every half-block cell exact, every stroke visible in its foreground
// colour, every shade its share of foreground pixels and every braille cell its dots; and the
// sound against the track.
#include "music/synth.hpp"
#include "support/run_program.hpp"
#include "support/video_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace termdemo::test {
namespace {

constexpr std::size_t CELL_W = 8;
constexpr std::size_t CELL_H = 16;
constexpr std::size_t W = 84;
constexpr std::size_t H = 20;
constexpr unsigned FPS = 10;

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

// "U+2593".
std::string code_point(char32_t glyph) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(glyph));
    return text;
}

bool is_half_block(char32_t glyph) {
    return glyph == U'\u2580' || glyph == U'\u2584' || glyph == U'\u2588' || glyph == U' ';
}

bool is_braille(char32_t glyph) {
    return glyph >= U'\u2800' && glyph <= U'\u28FF';
}

// The foreground pixels in 32 of a light, medium or dark shade; 0 for another glyph.
std::size_t shade_share_of_32(char32_t glyph) {
    return glyph == U'\u2591' ? 8 : glyph == U'\u2592' ? 16 : glyph == U'\u2593' ? 24 : 0;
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

// The 8 x 16 pixels of one cell of one frame of the decoded picture.
class CellPixels {
  public:
    CellPixels(const std::string& picture, std::size_t frame, std::size_t x, std::size_t y)
        : picture_(picture), frame_(frame), x_(x), y_(y) {}

    [[nodiscard]] Rgb8 at(std::size_t px, std::size_t py) const {
        const std::size_t frame_bytes = W * CELL_W * H * CELL_H * 3;
        const std::size_t at =
            frame_ * frame_bytes + 3 * ((y_ * CELL_H + py) * W * CELL_W + x_ * CELL_W + px);
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(picture_[i]); };
        return Rgb8{byte(at), byte(at + 1), byte(at + 2)};
    }

    // How many pixels in columns [x0, x1) and rows [y0, y1) are nearer fg than bg.
    [[nodiscard]] std::size_t nearer_fg(const CellRecord& cell, std::size_t x0, std::size_t x1,
                                        std::size_t y0, std::size_t y1) const {
        std::size_t n = 0;
        for (std::size_t py = y0; py < y1; ++py) {
            for (std::size_t px = x0; px < x1; ++px) {
                const Rgb8 p = at(px, py);
                if (distance(p, cell.fg) < distance(p, cell.bg)) ++n;
            }
        }
        return n;
    }

  private:
    const std::string& picture_;
    std::size_t frame_, x_, y_;
};

// What is wrong with the cell's pixels; empty when nothing is.
std::string fault_in(const CellRecord& cell, const CellPixels& pixels) {
    if (is_half_block(cell.glyph)) {
        const auto [upper, lower] = halves(cell);
        for (std::size_t py = 0; py < CELL_H; ++py) {
            for (std::size_t px = 0; px < CELL_W; ++px) {
                if (pixels.at(px, py) != (py < CELL_H / 2 ? upper : lower)) {
                    return "a half-block cell not in its two colours";
                }
            }
        }
        return {};
    }
    for (std::size_t py = 0; py < CELL_H; ++py) {
        for (std::size_t px = 0; px < CELL_W; ++px) {
            const Rgb8 p = pixels.at(px, py);
            if (!between(p.r, cell.bg.r, cell.fg.r) || !between(p.g, cell.bg.g, cell.fg.g) ||
                !between(p.b, cell.bg.b, cell.fg.b)) {
                return "a pixel that is no blend of fg and bg";
            }
        }
    }
    if (distance(cell.fg, cell.bg) < 96) return {}; // too faint to tell a stroke
    if (const std::size_t share = shade_share_of_32(cell.glyph)) {
        // Spread over the cell: each band of 8 x 4 pixels holds the share.
        for (std::size_t band = 0; band < CELL_H; band += 4) {
            if (pixels.nearer_fg(cell, 0, CELL_W, band, band + 4) != share) {
                return "a shade without " + std::to_string(share) +
                       " of 32 pixels in the foreground colour in rows " + std::to_string(band) +
                       " to " + std::to_string(band + 3);
            }
        }
        return {};
    }
    if (is_braille(cell.glyph)) {
        // Dots 1, 2, 3, 7 down the left half, 4, 5, 6, 8 down the right, each in 4 x 4 pixels.
        constexpr std::size_t COLUMN[8] = {0, 0, 0, 1, 1, 1, 0, 1};
        constexpr std::size_t ROW[8] = {0, 1, 2, 0, 1, 2, 3, 3};
        for (std::size_t dot = 0; dot < 8; ++dot) {
            const bool wanted = ((cell.glyph - U'\u2800') >> dot & 1) != 0;
            const std::size_t x0 = COLUMN[dot] * 4;
            const std::size_t y0 = ROW[dot] * 4;
            const bool shown = pixels.nearer_fg(cell, x0, x0 + 4, y0, y0 + 4) > 0;
            if (wanted != shown) {
                return "braille dot " + std::to_string(dot + 1) +
                       (wanted ? " missing" : " shown though not in the glyph");
            }
        }
        return {};
    }
    // The text: strokes, heads and food show a stroke of at least 3 pixels, the tunnel's
    // middle dot at least one.
    const std::size_t least =
        std::u32string_view(U"-|/\\@*").find(cell.glyph) != std::u32string_view::npos ? 3
        : cell.glyph == U'\u00B7'                                                     ? 1
                                                                                      : 0;
    if (least == 0) return {};
    const std::size_t stroke = pixels.nearer_fg(cell, 0, CELL_W, 0, CELL_H);
    if (stroke < least) return "no stroke in the foreground colour";
    if (stroke > CELL_W * CELL_H * 3 / 4) return "a filled rectangle, not a glyph";
    return {};
}

struct FontCase {
    const char* name;
    std::vector<std::string> files;
};

class ExportVideoFonts : public ExportVideo, public testing::WithParamInterface<FontCase> {};

TEST_P(ExportVideoFonts, LosslessVideoShowsEveryCellOfTheFrames) {
    use_fonts(GetParam().files);
    struct Clip {
        const char* what;
        double from;
        double to;
        std::u32string glyphs; // some that the clip must show
    };
    const Clip clips[] = {
        {"the spike ball's strokes, the snakes' heads, food and bodies", 61.2, 62.2, U"@*\u2593"},
        {"the tunnel's shades and dots", 30.0, 30.5, U"\u00B7\u2591\u2592"},
        {"the starfield's braille", 5.0, 6.0, U"\u2803"},
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.what);
        const std::string path = dir + "/clip.mkv";
        char from[32], to[32];
        std::snprintf(from, sizeof from, "%.1f", clip.from);
        std::snprintf(to, sizeof to, "%.1f", clip.to);
        const ProgramResult result = run_export({"video", "--size", "84x20", "--fps", "10",
                                                 "--from", from, "--to", to, "--lossless", path});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_EQ(files(), std::set<std::string>{"clip.mkv"});

        // The same times through the frames command: from + n / fps, rounded once to binary32.
        std::vector<std::string> frames_args = {"frames", "--size", "84x20", "--format", "cells"};
        for (std::size_t n = 0; clip.from + static_cast<double>(n) / FPS < clip.to; ++n) {
            char time[32];
            std::snprintf(
                time, sizeof time, "%.9g",
                static_cast<double>(static_cast<float>(clip.from + static_cast<double>(n) / FPS)));
            frames_args.emplace_back(time);
        }
        const std::size_t frame_count = frames_args.size() - 5;
        const ProgramResult frames = run_export(frames_args);
        ASSERT_EQ(frames.status, 0) << frames.err;
        const std::vector<CellRecord> cells = cell_records(frames.out);
        ASSERT_EQ(cells.size(), frame_count * W * H);
        const std::string picture = decoded(path, true);
        ASSERT_EQ(picture.size(), frame_count * W * CELL_W * H * CELL_H * 3)
            << "frames of 672 x 320 pixels expected";

        std::size_t faults = 0;
        std::string first_faults;
        std::set<char32_t> glyphs_shown;
        for (std::size_t f = 0; f < frame_count; ++f) {
            for (std::size_t y = 0; y < H; ++y) {
                for (std::size_t x = 0; x < W; ++x) {
                    const CellRecord& cell = cells[(f * H + y) * W + x];
                    glyphs_shown.insert(cell.glyph);
                    const std::string fault = fault_in(cell, CellPixels(picture, f, x, y));
                    if (fault.empty()) continue;
                    if (++faults <= 5) {
                        first_faults += "\n  frame " + std::to_string(f) + ", cell " +
                                        std::to_string(x) + "," + std::to_string(y) + ", " +
                                        code_point(cell.glyph) + ": " + fault;
                    }
                }
            }
        }
        EXPECT_EQ(faults, 0U) << first_faults;
        for (const char32_t glyph : clip.glyphs)
            EXPECT_TRUE(glyphs_shown.contains(glyph)) << code_point(glyph) << " not in the clip";
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(MonospaceFonts, ExportVideoFonts,
                         testing::Values(FontCase{"DejaVu", {DEJAVU_SANS_MONO, DEJAVU_SANS}},
                                         FontCase{"Noto", {NOTO_SANS_MONO}}),
                         [](const testing::TestParamInfo<FontCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ExportVideo, LosslessVideoPlaysTheTrackExactly) {
    const std::string path = dir + "/clip.mkv";
    const ProgramResult result = run_export({"video", "--size", "84x20", "--fps", "10", "--from",
                                             "61.2", "--to", "62.2", "--lossless", path});
    ASSERT_EQ(result.status, 0) << result.err;
    // The samples round(61.2 x 44100) = 2698920 to round(62.2 x 44100) = 2743020.
    const std::string sound = decoded(path, false);
    const SharedTrack track = render_track();
    ASSERT_EQ(sound.size(), (2743020U - 2698920U) * 4);
    EXPECT_EQ(std::memcmp(sound.data(), track->data() + 2698920, sound.size()), 0)
        << "the sound is not the track's slice bit for bit";
}

} // namespace
} // namespace termdemo::test
