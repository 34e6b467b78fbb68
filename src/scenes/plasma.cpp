#include "scenes/plasma.hpp"

#include "core/exact_math.hpp"
#include "core/exact_math_batch.hpp"
#include "core/numeric.hpp"
#include "core/panic.hpp"

#include <array>
#include <cmath>
#include <cstddef>

namespace termdemo {

namespace {

// Added to the field's value before it is coloured, by section.
constexpr std::array<float, SECTION_COUNT> SECTION_OFFSET = {0.0f,  0.05f, 0.15f,
                                                             0.05f, 0.25f, 0.1f};

// By the field's value at the cell's top pixel: low shows the lower half block (the two
// pixels' colours swap halves), middle the full block, high both pixels in place.
constexpr std::array<char32_t, 3> GLYPH_BY_LEVEL = {LOWER_HALF_BLOCK, FULL_BLOCK, UPPER_HALF_BLOCK};

// The scale jumps to the beat's target and relaxes towards it with a time constant of 0.12 s.
void smooth_scale(PlasmaState& state, float p, float dt) {
    const float target = 0.9f * p + 1.0f;
    const float k = 1.0f - exact_exp(dt / -0.12f);
    const float smoothed = (target - state.scale) * k + state.scale;
    state.scale = max_f(target, smoothed);
}

struct Phases {
    float a; // of the pixel-row wave
    float b; // of the column wave
    float c; // of the diagonal wave
    float d; // of the circular wave
};

// Evaluates the three separable sines of the field for this frame.
void fill_terms(PlasmaState::Terms& terms, std::size_t width, std::size_t pixel_rows, float m,
                const Phases& phase) {
    terms.by_row.resize(pixel_rows);
    terms.by_column.resize(width);
    terms.by_diagonal.resize(width + pixel_rows - 1);
    terms.circle_top.resize(width);
    terms.circle_bottom.resize(width);
    for (std::size_t y = 0; y < pixel_rows; ++y) {
        terms.by_row[y] = static_cast<float>(y) * 0.17f * m - phase.a;
    }
    for (std::size_t x = 0; x < width; ++x) {
        terms.by_column[x] = static_cast<float>(x) * 0.13f * m + phase.b;
    }
    for (std::size_t s = 0; s < terms.by_diagonal.size(); ++s) {
        terms.by_diagonal[s] = static_cast<float>(s) * 0.09f * m + phase.c;
    }
    for (std::vector<float>* v : {&terms.by_row, &terms.by_column, &terms.by_diagonal})
        exact_sin_batch(v->data(), v->data(), v->size());
}

// The circular wave sin(|(x, y)| x 0.11 m - phase_d) along pixel row y, for every column.
void fill_circle(std::vector<float>& circle, float yf, float m, float phase_d) {
    for (std::size_t x = 0; x < circle.size(); ++x) {
        const float xf = static_cast<float>(x);
        circle[x] = std::sqrt(xf * xf + yf * yf) * 0.11f * m - phase_d;
    }
    exact_sin_batch(circle.data(), circle.data(), circle.size());
}

// The field at a pixel in [0, 1], from the terms of its row, column, diagonal and circle.
float raw_value(float a, float b, float c, float d) {
    return clamp(((d + (c + (b + a))) * 0.25f) * 0.5f + 0.5f, 0.0f, 1.0f);
}

// A channel's move towards its amber target by the frame's mix, for every 8-bit value:
// c -> round((target - c) * mix + c), so that a pixel's mix is one lookup.
using ChannelTable = std::array<std::uint8_t, 256>;
struct AmberMix {
    ChannelTable red, green, blue;
};

AmberMix amber_mix(float mix) {
    const auto towards = [mix](float target) {
        ChannelTable table;
        for (std::size_t base = 0; base < table.size(); ++base) {
            const float c = static_cast<float>(base);
            table[base] = round_byte((target - c) * mix + c);
        }
        return table;
    };
    return {towards(255.0f), towards(200.0f), towards(60.0f)};
}

// Deep violet through magenta to amber, then mixed towards amber.
Rgb colour_of(float raw, float offset, const AmberMix& mix) {
    const float v = clamp(raw + offset, 0.0f, 1.0f);
    std::uint8_t red, green, blue;
    if (v < 0.5f) {
        const float u = clamp(2.0f * v, 0.0f, 1.0f);
        red = round_byte(180.0f * u + 40.0f);
        green = round_byte(30.0f * u + 20.0f);
        blue = round_byte(60.0f * u + 120.0f);
    } else {
        const float u = clamp((v - 0.5f) * 2.0f, 0.0f, 1.0f);
        red = round_byte(35.0f * u + 220.0f);
        green = round_byte(150.0f * u + 50.0f);
        blue = round_byte(-120.0f * u + 180.0f);
    }
    return {mix.red[red], mix.green[green], mix.blue[blue]};
}

} // namespace

void draw(PlasmaState& state, CellBuffer& buffer, const SyncValues& sync, float t) {
    const float p = sync.pulse;
    smooth_scale(state, p, frame_dt(state.last_time, t));
    const std::size_t width = buffer.width();
    const std::size_t height = buffer.height();
    if (width == 0 || height == 0) return;

    if (sync.section >= SECTION_OFFSET.size()) panic("plasma: section index out of range");
    const float offset = 0.15f * p + SECTION_OFFSET[sync.section];
    const AmberMix mix = amber_mix(clamp(0.1f * sync.wave2 + 0.35f * p, 0.0f, 1.0f));
    const float m = state.scale;
    const Phases phase{0.5f * t, 0.7f * t, 0.35f * t, 0.8f * t};
    PlasmaState::Terms& terms = state.terms;
    fill_terms(terms, width, 2 * height, m, phase);

    // Each cell takes both its pixels' colours and, from its top pixel's value, its glyph:
    // the same end state as painting every pixel and then choosing every cell's glyph.
    for (std::size_t r = 0; r < height; ++r) {
        const std::size_t top = 2 * r;
        const std::size_t bottom = top + 1;
        fill_circle(terms.circle_top, static_cast<float>(top), m, phase.d);
        fill_circle(terms.circle_bottom, static_cast<float>(bottom), m, phase.d);
        for (std::size_t x = 0; x < width; ++x) {
            const float b = terms.by_column[x];
            const float raw_top =
                raw_value(terms.by_row[top], b, terms.by_diagonal[top + x], terms.circle_top[x]);
            const float raw_bottom = raw_value(
                terms.by_row[bottom], b, terms.by_diagonal[bottom + x], terms.circle_bottom[x]);
            const std::uint8_t level = round_byte(2.0f * raw_top);
            Cell& cell = *buffer.cell_mut(x, r);
            cell.glyph = GLYPH_BY_LEVEL[level];
            cell.fg = colour_of(raw_top, offset, mix);
            cell.bg = colour_of(raw_bottom, offset, mix);
        }
    }
}

} // namespace termdemo
