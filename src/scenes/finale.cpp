/*
 * Renders the closing scene in two passes per frame: a dimmed colour field over every pixel, then
 * the credit text coloured by the same field at full brightness. The field's column, row and
 * diagonal sines are filled once per frame into FieldSines and shared by both passes; only the
 * radial term is computed per pixel. Text layout (wrapping, centring and the list of lit glyph
 * pixels) is cached in FinaleState per buffer width. Placement, reveal and glitch are recomputed
 * from t every frame. The bit-plane font is checked at compile time against the mask of drawable
 * codes.
 */
#include "scenes/finale.hpp"

#include "core/exact_math.hpp"

#include <algorithm>
#include <cmath>

namespace termdemo {

namespace {

constexpr std::size_t FONT_CODES = 59; // character codes 32 to 90

// The 5 x 5 font as five planes, one per glyph row from the top, indexed by character code
// - 32. A byte holds one glyph row in its low five bits, 0x10 the leftmost pixel.
// clang-format off
constexpr std::uint8_t FONT_PLANES[GLYPH_SIZE][FONT_CODES] = {
    { //  sp     !                                                      -     .     /
        0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
      //   0     1     2     3     4     5     6     7     8     9     :
        0x0E, 0x04, 0x1E, 0x1E, 0x12, 0x1F, 0x0E, 0x1F, 0x0E, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      //         A     B     C     D     E     F     G     H     I     J     K     L     M     N     O
        0x00, 0x0E, 0x1E, 0x0F, 0x1E, 0x1F, 0x1F, 0x0F, 0x11, 0x1F, 0x07, 0x11, 0x10, 0x11, 0x11, 0x0E,
      //   P     Q     R     S     T     U     V     W     X     Y     Z
        0x1E, 0x0E, 0x1E, 0x0F, 0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F,
    },
    {
        0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
        0x13, 0x0C, 0x01, 0x01, 0x12, 0x10, 0x10, 0x02, 0x11, 0x11, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x11, 0x11, 0x10, 0x11, 0x10, 0x10, 0x10, 0x11, 0x04, 0x02, 0x12, 0x10, 0x1B, 0x19, 0x11,
        0x11, 0x11, 0x11, 0x10, 0x04, 0x11, 0x11, 0x11, 0x0A, 0x0A, 0x02,
    },
    {
        0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x04,
        0x15, 0x04, 0x0E, 0x0E, 0x1F, 0x1E, 0x1E, 0x04, 0x0E, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x1F, 0x1E, 0x10, 0x11, 0x1E, 0x1E, 0x13, 0x1F, 0x04, 0x02, 0x1C, 0x10, 0x15, 0x15, 0x11,
        0x1E, 0x15, 0x1E, 0x0E, 0x04, 0x11, 0x11, 0x15, 0x04, 0x04, 0x04,
    },
    {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08,
        0x19, 0x04, 0x10, 0x01, 0x02, 0x01, 0x11, 0x08, 0x11, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x11, 0x11, 0x10, 0x11, 0x10, 0x10, 0x11, 0x11, 0x04, 0x12, 0x12, 0x10, 0x11, 0x13, 0x11,
        0x10, 0x12, 0x12, 0x01, 0x04, 0x11, 0x0A, 0x1B, 0x0A, 0x04, 0x08,
    },
    {
        0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x10,
        0x0E, 0x0E, 0x1F, 0x1E, 0x02, 0x1E, 0x0E, 0x08, 0x0E, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x11, 0x1E, 0x0F, 0x1E, 0x1F, 0x10, 0x0F, 0x11, 0x1F, 0x0C, 0x11, 0x1F, 0x11, 0x11, 0x0E,
        0x10, 0x0D, 0x11, 0x1E, 0x04, 0x0E, 0x04, 0x11, 0x11, 0x04, 0x1F,
    },
};
// clang-format on

// The codes - 32 that have a glyph: the space, "!", "-", ".", "/", the digits, ":" and the
// capital letters.
constexpr std::uint64_t DRAWABLE_CODES = 0x07FFFFFE07FFE003;

// Checked by the static_assert below: no bit of the mask lies at or past FONT_CODES, every row
// byte fits in five bits, and a code outside the mask has all five rows empty, so a rejected code
// could never have drawn anything.
constexpr bool font_is_consistent() {
    if ((DRAWABLE_CODES >> FONT_CODES) != 0) return false;
    for (std::size_t code = 0; code < FONT_CODES; ++code) {
        const bool drawable = ((DRAWABLE_CODES >> code) & 1) != 0;
        for (const auto& plane : FONT_PLANES) {
            if (plane[code] > 0x1F || (!drawable && plane[code] != 0)) return false;
        }
    }
    return true;
}
static_assert(font_is_consistent(), "every glyph row has five pixels and a drawable code");

// The font index of a character, lower case drawn as upper case; none for a character
// without a glyph.
std::optional<std::size_t> glyph_index(char32_t c) {
    // Only ASCII lower case is folded, e.g. 'a' (97) becomes 'A' (65), code 33.
    if (c >= U'a' && c <= U'z') c = static_cast<char32_t>(c - U'a' + U'A');
    // Codes up to 63 pass this test, so the shift below stays inside the 64-bit mask; codes 59 to
    // 63 then fail on the mask, whose bits from 59 up are zero by the assert, so a returned code
    // always indexes inside FONT_PLANES.
    if (c < U' ' || c - U' ' >= 64) return std::nullopt;
    const std::size_t code = c - U' ';
    if (((DRAWABLE_CODES >> code) & 1) == 0) return std::nullopt;
    return code;
}

// The last glyph's trailing blank column is not counted: 13 characters are 6 x 13 - 1 = 77 pixels.
std::int64_t width_of(std::size_t characters) {
    return characters == 0 ? 0 : GLYPH_ADVANCE * static_cast<std::int64_t>(characters) - 1;
}

// Appends the lit pixels of one line, its first character at column left and its glyph rows
// starting at top; character k starts at left + 6k.
void append_glyph_pixels(std::u32string_view line, std::int64_t left, std::int64_t top,
                         std::vector<GlyphPixel>& pixels) {
    for (std::size_t k = 0; k < line.size(); ++k) {
        const std::optional<std::size_t> glyph = glyph_index(line[k]);
        if (!glyph) continue; // still takes its 6 columns
        const std::int64_t x = left + GLYPH_ADVANCE * static_cast<std::int64_t>(k);
        for (std::int64_t i = 0; i < GLYPH_SIZE; ++i) {
            const unsigned bits = FONT_PLANES[i][*glyph];
            for (std::int64_t b = 0; b < GLYPH_SIZE; ++b) {
                // b counts from the leftmost pixel: b = 0 tests 0x10, b = 4 tests 0x01.
                if ((bits & (0x10U >> b)) != 0) pixels.push_back({x + b, top + i});
            }
        }
    }
}

float radial_sine(float x, float y, float s) {
    return exact_sin(0.12f * std::sqrt(x * x + y * y) - s);
}

// The four sines of the colour field, summed; the first three may come from FieldSines.
float field_sum(float x, float y, float s) {
    return exact_sin(0.15f * x + 0.6f * s) + exact_sin(0.2f * y - 0.4f * s) +
           exact_sin(0.1f * (y + x) + 0.3f * s) + radial_sine(x, y, s);
}

// v, a sum of four sines, lies in [-4, 4]; it is mapped to [0, 1] and then to a phase in [0, 2 pi]
// driving one sine per channel, offset by 2 and 4 radians, so v = 0 gives phase pi.
Rgb field_colour(float v) {
    const float p = clamp(0.5f * (0.25f * v) + 0.5f, 0.0f, 1.0f) * 6.2831855f;
    return {byte((0.5f * exact_sin(p) + 0.5f) * 255.0f),
            byte((0.5f * exact_sin(p + 2.0f) + 0.5f) * 255.0f),
            byte((0.5f * exact_sin(p + 4.0f) + 0.5f) * 255.0f)};
}

// Sizes and fills the tables for this frame; the diagonal table has width + pixel_rows - 1
// entries, enough for the largest index (width - 1) + (pixel_rows - 1). draw calls it only with
// both sizes non-zero.
void fill_sines(FieldSines& sines, std::size_t width, std::size_t pixel_rows, float s) {
    sines.column.resize(width);
    sines.row.resize(pixel_rows);
    sines.diagonal.resize(width + pixel_rows - 1);
    for (std::size_t x = 0; x < width; ++x) {
        sines.column[x] = exact_sin(0.15f * static_cast<float>(x) + 0.6f * s);
    }
    for (std::size_t y = 0; y < pixel_rows; ++y) {
        sines.row[y] = exact_sin(0.2f * static_cast<float>(y) - 0.4f * s);
    }
    // x + y is below 2^24, so the float of the integer sum equals the sum of the floats.
    for (std::size_t d = 0; d < sines.diagonal.size(); ++d) {
        sines.diagonal[d] = exact_sin(0.1f * static_cast<float>(d) + 0.3f * s);
    }
}

// The colour field at (x, y) with s = t, from this frame's sines: the same value as
// colour_field(x, y, t).
Rgb field_at(const FieldSines& sines, std::size_t x, std::size_t y, float t) {
    // Summed in the same order as field_sum, so the float result matches it exactly.
    const float v = sines.column[x] + sines.row[y] + sines.diagonal[x + y] +
                    radial_sine(static_cast<float>(x), static_cast<float>(y), t);
    return field_colour(v);
}

void draw_background(const FieldSines& sines, CellBuffer& buffer, float t) {
    // Two pixel rows per cell row.
    const std::size_t pixel_rows = 2 * buffer.height();
    for (std::size_t y = 0; y < pixel_rows; ++y) {
        for (std::size_t x = 0; x < buffer.width(); ++x) {
            const Rgb c = field_at(sines, x, y, t);
            // Shifting each channel right by 3 divides it by 8, so the background never exceeds 31
            // per channel.
            buffer.set_pixel(x, y,
                             {static_cast<std::uint8_t>(c.r >> 3),
                              static_cast<std::uint8_t>(c.g >> 3),
                              static_cast<std::uint8_t>(c.b >> 3)});
        }
    }
}

constexpr float GLITCH_PULSE = 0.25f;
constexpr Rgb GLITCH_WHITE{240, 240, 240};

// A glitching pixel turns near-white or takes the field's colour a few columns away at
// double speed; its position never changes.
Rgb glitch(WyRand& random, Rgb colour, std::int64_t x, std::int64_t y, float t) {
    // Draws from the generator in a fixed pattern: one draw for a pixel left alone, three for a
    // glitching one in either branch, so the sequence depends only on which pixels are visited.
    if (random.next_unit() >= 0.18f) return colour;
    const auto k = static_cast<std::int64_t>(random.next_below(7));
    if (random.next_unit() < 0.4f) return GLITCH_WHITE;
    // Samples the field at column x + k - 3 with doubled time.
    return colour_field(static_cast<float>(x + k - 3), static_cast<float>(y), 2.0f * t);
}

void draw_text(FinaleState& state, CellBuffer& buffer, float pulse, float t) {
    const TextBlock& block = state.block;
    const TextPlacement at = place_text(block, buffer.width(), buffer.height(), t);
    // Reseeding from t makes the glitch pattern the same whenever the same time is drawn, e.g. t =
    // 2.5 seeds 2500 XOR FINALE_SEED.
    state.random = WyRand{saturating_cast<std::uint64_t>(1000.0f * t) ^ FINALE_SEED};

    const auto width = static_cast<std::int64_t>(buffer.width());
    const auto pixel_rows = static_cast<std::int64_t>(2 * buffer.height());
    const auto height = static_cast<float>(block.height);
    const bool glitching = pulse > GLITCH_PULSE;
    for (const GlyphPixel& p : block.pixels) {
        const std::int64_t x = at.x + p.x;
        // x can only run off to the right; a block wider than the screen starts at column 0 and
        // its right part is cut here.
        if (x >= width) continue;
        const std::int64_t y = at.y + p.y;
        // Rows above the frame come from scrolling, rows below from a block not yet scrolled far
        // enough.
        if (y < 0 || y >= pixel_rows) continue;
        // At reveal 0 only block row 0 shows; with a 29-row block and reveal 0.5, rows 0 to 14
        // show.
        if (static_cast<float>(p.y) / height > at.reveal) continue;
        // at.x and p.x are never negative, so neither is x.
        const auto cx = static_cast<std::size_t>(x);
        const auto cy = static_cast<std::size_t>(y);
        // The text takes the field at full brightness where the background has it divided by 8, so
        // it stands out.
        Rgb colour = field_at(state.sines, cx, cy, t);
        if (glitching) colour = glitch(state.random, colour, x, y, t);
        buffer.set_pixel_solid(cx, cy, colour);
    }
}

} // namespace

std::int64_t text_width(std::u32string_view text) {
    return width_of(text.size());
}

std::vector<std::u32string> wrap_lines(std::span<const std::u32string_view> texts,
                                       std::size_t width) {
    const auto limit = static_cast<std::int64_t>(width);
    std::vector<std::u32string> lines;
    for (const std::u32string_view text : texts) {
        std::u32string line;
        std::size_t start = 0;
        // Using <= lets the word after the last space be read; each pass moves start past one
        // space, and after the final word start is size + 1. Runs of spaces give empty words,
        // which are skipped, and an empty text yields no line.
        while (start <= text.size()) {
            std::size_t end = text.find(U' ', start);
            if (end == std::u32string_view::npos) end = text.size();
            const std::u32string_view word = text.substr(start, end - start);
            start = end + 1;
            if (word.empty()) continue;
            const std::size_t candidate =
                line.empty() ? word.size() : line.size() + 1 + word.size();
            // A line is closed only when it already holds a word, so a word too wide for the
            // screen still gets a line of its own. With width 84 at most 14 characters fit (83
            // pixels); words of 4, 1 and 14 characters wrap into a line of 6 characters and one of
            // 14.
            if (width_of(candidate) > limit && !line.empty()) {
                lines.push_back(line);
                line = word;
            } else {
                if (!line.empty()) line += U' ';
                line += word;
            }
        }
        // Each text's last line is pushed here, so lines of different texts never share a line.
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

TextBlock lay_out_text(std::span<const std::u32string_view> texts, std::size_t width) {
    TextBlock block;
    block.lines = wrap_lines(texts, width);
    // With no lines, width and height stay 0 and draw skips the text pass.
    if (block.lines.empty()) return block;
    for (const std::u32string& line : block.lines) {
        block.width = std::max(block.width, text_width(line));
    }
    // The last line's 3 blank rows below its glyphs are dropped: 4 lines give 8 x 4 - 3 = 29 rows.
    block.height = LINE_ADVANCE * static_cast<std::int64_t>(block.lines.size()) - 3;
    for (std::size_t j = 0; j < block.lines.size(); ++j) {
        const std::u32string& line = block.lines[j];
        // Both widths are 6n - 1, so their difference is a multiple of 6 and the halving is exact.
        const std::int64_t left = (block.width - text_width(line)) / 2;
        append_glyph_pixels(line, left, LINE_ADVANCE * static_cast<std::int64_t>(j), block.pixels);
    }
    return block;
}

TextPlacement place_text(const TextBlock& block, std::size_t width, std::size_t height, float t) {
    // Time measured from BEAT_192_TIME; before it lt is negative, which clamps both reveal and
    // scroll to 0.
    const float lt = t - BEAT_192_TIME;
    const auto w = static_cast<std::int64_t>(width);
    const auto ph = static_cast<std::int64_t>(2 * height);
    TextPlacement at{};
    if (block.height > ph) {
        // Top-aligned at the start, bottom-aligned after 8 s.
        const float scroll = static_cast<float>(block.height - ph) * clamp(0.125f * lt, 0.0f, 1.0f);
        // E.g. a 53-row block in 40 pixel rows scrolls by 13; at lt = 4 s that is 6.5, rounded
        // away from zero to 7, so y is -7.
        at.y = -saturating_cast<std::int64_t>(std::round(scroll));
    } else {
        // Integer halving: a 29-row block in 40 pixel rows starts at row 5.
        at.y = (ph - block.height) / 2;
    }
    // A block wider than the screen, from a word too long to wrap, stays at column 0, which keeps
    // x non-negative in draw_text.
    at.x = w >= block.width ? (w - block.width) / 2 : 0;
    at.reveal = clamp(lt / 3.0f, 0.0f, 1.0f);
    return at;
}

Rgb colour_field(float x, float y, float s) {
    return field_colour(field_sum(x, y, s));
}

void draw(FinaleState& state, CellBuffer& buffer, const SyncValues& sync, float t) {
    if (buffer.width() == 0 || buffer.height() == 0) return;
    // The sines depend on t, so they are refilled every frame; the vectors are only resized, so
    // their storage is reused.
    fill_sines(state.sines, buffer.width(), 2 * buffer.height(), t);
    draw_background(state.sines, buffer, t);

    // block_width starts empty, so the first frame always lays out; afterwards only a width change
    // does, since the layout does not depend on the height.
    if (state.block_width != buffer.width()) {
        state.block = lay_out_text(FINALE_TEXTS, buffer.width());
        state.block_width = buffer.width();
    }
    if (state.block.height == 0 || state.block.width == 0) return;
    // Drawn after the background, so text pixels cover it.
    draw_text(state, buffer, sync.pulse, t);
}

} // namespace termdemo
