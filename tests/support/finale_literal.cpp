/*
 * Renders one finale frame the direct, slow way. Every pixel row (two per cell row) is first
 * filled with a dimmed plasma colour from literal_field. Each of FINALE_TEXTS is then word-wrapped
 * to the buffer width and turned into glyph pixel coordinates. Those pixels are painted at full
 * colour, scrolled and revealed by time, and sometimes glitched by draws from a WyRand seeded from
 * t. The generator's final state is returned and glitch counts are added to stats, so a caller can
 * compare both with another renderer.
 */
#include "support/finale_literal.hpp"

#include "core/exact_math.hpp"
#include "core/numeric.hpp"
#include "scenes/finale.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace termdemo::test {

namespace {

// Lower-case letters are folded to upper case before the lookup. A character with no entry in
// GLYPHS gives nullptr, and the caller then skips it.
const GlyphRows* find_glyph(char32_t c) {
    if (c >= U'a' && c <= U'z') c = static_cast<char32_t>(c - U'a' + U'A');
    for (const GlyphRows& g : GLYPHS) {
        if (g.c == c) return &g;
    }
    return nullptr;
}

// Sums four sine waves over x, y, x + y and the distance from the origin, each drifting with s, so
// v lies in [-4, 4]. It is mapped to [0, 1] and then to one turn p, whose three phase-shifted
// sines give r, g and b. Example: v = 0 gives p ≈ π, so red ≈ (0.5·sin π + 0.5)·255 ≈ 127.
Rgb literal_field(float x, float y, float s) {
    const float v = exact_sin(0.15f * x + 0.6f * s) + exact_sin(0.2f * y - 0.4f * s) +
                    exact_sin(0.1f * (y + x) + 0.3f * s) +
                    exact_sin(0.12f * std::sqrt(x * x + y * y) - s);
    const float p = clamp(0.5f * (0.25f * v) + 0.5f, 0.0f, 1.0f) * 6.2831855f;
    return {byte((0.5f * exact_sin(p) + 0.5f) * 255.0f),
            byte((0.5f * exact_sin(p + 2.0f) + 0.5f) * 255.0f),
            byte((0.5f * exact_sin(p + 4.0f) + 0.5f) * 255.0f)};
}

// Glyphs are 5 pixels wide with a 1-pixel gap between them, so n characters span 6n − 1 pixels;
// "HI" spans 11.
std::int64_t literal_width(const std::u32string& s) {
    return s.empty() ? 0 : 6 * static_cast<std::int64_t>(s.size()) - 1;
}

// Greedy wrapping of each text on its own: words split at spaces join the current line while the
// joined line fits `width`. Repeated spaces produce no empty words.
std::vector<std::u32string> literal_lines(std::int64_t width) {
    std::vector<std::u32string> lines;
    for (const std::u32string_view text : FINALE_TEXTS) {
        std::u32string current;
        std::u32string word;
        const auto take_word = [&] {
            if (word.empty()) return;
            const std::u32string candidate = current.empty() ? word : current + U" " + word;
            // A word too wide for an empty line is kept whole rather than pushing an empty line,
            // so a line can be wider than `width`.
            if (literal_width(candidate) > width && !current.empty()) {
                lines.push_back(current);
                current = word;
            } else {
                current = candidate;
            }
            word.clear();
        };
        for (const char32_t c : text) {
            if (c == U' ') {
                take_word();
            } else {
                word += c;
            }
        }
        take_word();
        if (!current.empty()) lines.push_back(current);
    }
    return lines;
}

} // namespace

std::uint64_t literal_frame(CellBuffer& buffer, float pulse, float t, LiteralStats& stats) {
    const auto w = static_cast<std::int64_t>(buffer.width());
    const auto h = static_cast<std::int64_t>(buffer.height());
    // Nothing is drawn and no random number is taken.
    if (w == 0 || h == 0) return FINALE_SEED;
    const std::int64_t ph = 2 * h;
    for (std::int64_t y = 0; y < ph; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
            const Rgb c = literal_field(static_cast<float>(x), static_cast<float>(y), t);
            buffer.set_pixel(static_cast<std::size_t>(x), static_cast<std::size_t>(y),
                             {static_cast<std::uint8_t>(c.r / 8),
                              static_cast<std::uint8_t>(c.g / 8),
                              static_cast<std::uint8_t>(c.b / 8)});
        }
    }

    const std::vector<std::u32string> lines = literal_lines(w);
    const auto n = static_cast<std::int64_t>(lines.size());
    // Each text line takes 8 pixel rows (5 glyph rows and a 3-row gap), and the last gap is
    // dropped: 2 lines give 13.
    const std::int64_t g = n == 0 ? 0 : 8 * n - 3;
    std::int64_t maxw = 0;
    for (const auto& line : lines)
        maxw = std::max(maxw, literal_width(line));
    std::vector<std::pair<std::int64_t, std::int64_t>> pixels;
    for (std::int64_t j = 0; j < n; ++j) {
        const std::u32string& line = lines[static_cast<std::size_t>(j)];
        // Shorter lines are centred within the widest line.
        const std::int64_t ox = (maxw - literal_width(line)) / 2;
        for (std::size_t k = 0; k < line.size(); ++k) {
            const GlyphRows* glyph = find_glyph(line[k]);
            if (glyph == nullptr) continue;
            for (std::int64_t i = 0; i < 5; ++i) {
                for (std::int64_t b = 0; b < 5; ++b) {
                    // Bit 0x10 is the leftmost glyph column: b = 0 tests 0x10, b = 4 tests 0x01.
                    if (glyph->rows[static_cast<std::size_t>(i)] & (0x10U >> b)) {
                        pixels.push_back({ox + 6 * static_cast<std::int64_t>(k) + b, 8 * j + i});
                    }
                }
            }
        }
    }

    const float lt = t - 82.28571f;
    // A block taller than the pixel area scrolls up by its overflow over 8 seconds of lt;
    // otherwise it is centred. Example: g = 61, ph = 48, lt = 4 gives round(13 · 0.5) = 7, so oy =
    // −7.
    const std::int64_t oy =
        g > ph ? -static_cast<std::int64_t>(
                     std::round(static_cast<float>(g - ph) * clamp(0.125f * lt, 0.0f, 1.0f)))
               : (ph - g) / 2;
    // When the widest line is wider than the buffer, the block starts at the left edge and the X
    // >= w check cuts its right side.
    const std::int64_t ox0 = w >= maxw ? (w - maxw) / 2 : 0;
    // The block is revealed from the top over 3 seconds of lt; at r = 0 only its top pixel row
    // shows.
    const float r = clamp(lt / 3.0f, 0.0f, 1.0f);
    WyRand random{saturating_cast<std::uint64_t>(1000.0f * t) ^ 0x0A17C0DEULL};
    for (const auto& [x, y] : pixels) {
        const std::int64_t X = ox0 + x;
        const std::int64_t Y = oy + y;
        if (X >= w || Y < 0 || Y >= ph) continue;
        if (static_cast<float>(y) / static_cast<float>(g) > r) continue;
        Rgb colour = literal_field(static_cast<float>(X), static_cast<float>(Y), t);
        // With pulse above 0.25, about 18% of text pixels glitch. Of those, 40% turn near-white
        // and the rest take the field sampled up to 3 pixels sideways at double time. The three
        // draws come in a fixed order, and the returned state depends on it.
        if (pulse > 0.25f && random.next_unit() < 0.18f) {
            const auto k = static_cast<std::int64_t>(random.next_below(7));
            const float u2 = random.next_unit();
            colour = u2 < 0.4f ? Rgb{240, 240, 240}
                               : literal_field(static_cast<float>(X + k - 3), static_cast<float>(Y),
                                               2.0f * t);
            ++stats.glitched;
            // Counts glitches whose sideways sample lands left of x = 0.
            if (u2 >= 0.4f && X + k - 3 < 0) ++stats.left_of_screen;
        }
        buffer.set_pixel_solid(static_cast<std::size_t>(X), static_cast<std::size_t>(Y), colour);
    }
    return random.state;
}

} // namespace termdemo::test
