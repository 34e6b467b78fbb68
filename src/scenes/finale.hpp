// The closing scene: the credit texts in a 5 x 5 font over a dim colour field.
//
// The texts are word-wrapped to the buffer width, stacked and centred, revealed from the top
// over the first 3 s, scrolled up when they are taller than the screen, and coloured by the
// same field as the background at full brightness. On strong beats some text pixels take
// glitch colours from a generator reseeded from t, so every frame is a pure function of t,
// the buffer size and the beat pulse.
#pragma once

#include "core/numeric.hpp"
#include "engine/buffer.hpp"
#include "music/score.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace termdemo {

// Drawn in this order, each starting on a line of its own.
inline constexpr std::array<std::u32string_view, 4> FINALE_TEXTS = {
    U"TERMINAL DEMO", U"CODE - TOVRIK/HALSKEN", U"GREETZ - ALL THE HUMANS", U"VORNHAM 2026"};

inline constexpr std::uint64_t FINALE_SEED = 0x0A17C0DE;

inline constexpr std::int64_t GLYPH_SIZE = 5;    // pixels, both ways
inline constexpr std::int64_t GLYPH_ADVANCE = 6; // pixel columns per character
inline constexpr std::int64_t LINE_ADVANCE = 8;  // pixel rows per line

// A lit font pixel, relative to the top-left corner of the text block.
struct GlyphPixel {
    std::int64_t x;
    std::int64_t y;

    friend constexpr bool operator==(const GlyphPixel&, const GlyphPixel&) = default;
};

// The texts laid out for one buffer width.
struct TextBlock {
    std::vector<std::u32string> lines;
    std::vector<GlyphPixel> pixels; // line by line, character by character, row by row
    std::int64_t width = 0;         // of the widest line, in pixels
    std::int64_t height = 0;        // 8 rows per line less the 3 blank rows of the last
};

// Where the block lies in the frame at demo time t, and how much of it is revealed.
struct TextPlacement {
    std::int64_t x; // pixel column of the block's left edge
    std::int64_t y; // pixel row of its top edge; negative while scrolled up
    float reveal;   // block rows y with y / height above this are hidden
};

// The width in pixels of a string of n characters: 6n - 1, or 0 when it is empty.
[[nodiscard]] std::int64_t text_width(std::u32string_view text);

// Wraps each text at spaces to lines no wider than `width` pixels where possible: a word is
// never broken (one wider than the screen gets a line of its own), and lines of different
// texts are never joined.
[[nodiscard]] std::vector<std::u32string> wrap_lines(std::span<const std::u32string_view> texts,
                                                     std::size_t width);

// Wraps the texts and lists the lit font pixels of every line, each line centred in the
// block. Lower case draws as upper case; a character without a glyph leaves a gap.
[[nodiscard]] TextBlock lay_out_text(std::span<const std::u32string_view> texts, std::size_t width);

// Centres the block in a buffer of width x height cells, or scrolls it up over 8 s when it
// is taller than the screen; the reveal runs over the first 3 s of the scene.
[[nodiscard]] TextPlacement place_text(const TextBlock& block, std::size_t width,
                                       std::size_t height, float t);

// The colour field at pixel (x, y) and time s, at full brightness.
[[nodiscard]] Rgb colour_field(float x, float y, float s);

// The three sines of the colour field that depend only on the column, the pixel row or
// their sum, evaluated once per frame.
struct FieldSines {
    std::vector<float> column;   // by x
    std::vector<float> row;      // by y
    std::vector<float> diagonal; // by x + y
};

// The scene's state, kept for the whole run.
struct FinaleState {
    // The glitch generator, reseeded from t at the start of every frame's text pass.
    WyRand random{FINALE_SEED};

    // Work kept between frames; it changes only the cost, never the picture.
    std::optional<std::size_t> block_width; // the width `block` was laid out for
    TextBlock block;
    FieldSines sines;
};

// Draws one frame of the scene for demo time t. Of the sync values only the pulse is read.
void draw(FinaleState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
