/*
 * Flies a fixed set of stars towards the viewer and draws each star as one Braille glyph in its
 * cell. The state's generator, seeded once at construction, supplies the starting positions and
 * every reborn star, so the field depends on the sequence of frame times. Each frame moves the
 * stars by the elapsed time, then draws them from far to near so that nearer stars overwrite
 * farther ones in shared cells. The beat pulse warps their spread and brightens them.
 */
#include "scenes/starfield.hpp"

#include "core/bits.hpp"
#include "core/exact_math.hpp"

#include <algorithm>
#include <cmath>

namespace termdemo {

namespace {

// One dot up to all eight dots, by light level.
constexpr std::array<char32_t, 5> BRAILLE_BY_LEVEL = {U'\u2802', U'\u2803', U'\u28C9', U'\u28DB',
                                                      U'\u28FF'};

// A star somewhere in the plane; its depth is set by the caller.
Star star_in_plane(WyRand& rng, float z) {
    const float a = rng.next_unit();
    const float b = rng.next_unit();
    // Each unit draw u maps to 2u - 1, so x and y cover the square from -1 to 1.
    return {2.0f * a - 1.0f, 2.0f * b - 1.0f, z};
}

std::array<Star, STAR_COUNT> initial_stars(WyRand& rng) {
    std::array<Star, STAR_COUNT> stars;
    for (Star& star : stars) {
        star = star_in_plane(rng, 0.0f);
        const float c = rng.next_unit();
        // The depth is drawn after x and y, so the generator is used in the order x, y, depth for
        // each star. Depths fall between 0.08 and 1.
        star.z = 0.92f * c + 0.08f;
    }
    return stars;
}

// The position of v in the IEEE total order, as a signed integer that compares the same way.
std::int32_t total_order_key(float v) {
    const auto bits = static_cast<std::int32_t>(float_bits(v));
    // The arithmetic shift gives all magnitude bits set for a negative float and zero for a
    // positive one. The XOR flips a negative float's magnitude so that larger magnitudes give
    // smaller keys: -1.0 gets a key below -0.5, and -0.0 sorts just below +0.0.
    const auto magnitude_mask = static_cast<std::uint32_t>(bits >> 31) >> 1;
    return bits ^ static_cast<std::int32_t>(magnitude_mask);
}

// Moves every star towards the viewer; a star that reaches the near limit is reborn far away.
void move_stars(StarfieldState& state, float w, float dt) {
    // Speed rises with wave2. At wave2 = 0 a star covers 0.06 of depth per second.
    const float step = (0.5f * w + 0.06f) * dt;
    for (Star& star : state.stars) {
        star.z = star.z - step;
        // A reborn star starts at z = 1 with a new x and y, which advances the shared generator.
        if (star.z <= STAR_NEAR_Z) star = star_in_plane(state.rng, 1.0f);
    }
}

// Star indices from the farthest to the nearest; equal depths keep index order.
std::array<std::uint16_t, STAR_COUNT> far_to_near(const std::array<Star, STAR_COUNT>& stars) {
    std::array<std::int32_t, STAR_COUNT> keys;
    std::array<std::uint16_t, STAR_COUNT> order;
    for (std::size_t i = 0; i < STAR_COUNT; ++i) {
        keys[i] = total_order_key(stars[i].z);
        order[i] = static_cast<std::uint16_t>(i);
    }
    std::sort(order.begin(), order.end(), [&keys](std::uint16_t a, std::uint16_t b) {
        // Sorting by descending key puts the farthest star first. The index tiebreak makes the
        // result repeatable even though std::sort is not stable.
        return keys[a] != keys[b] ? keys[a] > keys[b] : a < b;
    });
    return order;
}

struct FrameConstants {
    float cx; // centre, in pixels
    float cy;
    float spread; // the kick warp's spread factor g
    float section_light;
    float pulse_light;
};

FrameConstants frame_constants(const CellBuffer& buffer, const SyncValues& sync) {
    const float p = sync.pulse;
    // At full pulse the sine is zero, so the warp peaks partway through the decay. For example, p
    // = 0.5 gives a warp of about 0.16 and a spread of 0.84. Below p = 0.375 the sine turns
    // negative and the stars spread slightly wider.
    const float warp = p > 0.01f ? exact_sin((1.0f - p) * 3.1415927f * 1.6f) * p * 0.55f : 0.0f;
    return {
        .cx = static_cast<float>(buffer.width()) * 0.5f,
        .cy = static_cast<float>(2 * buffer.height()) * 0.5f,
        .spread = max_f(1.0f - warp, 0.05f),
        .section_light = sync.section == 0 ? 0.7f : 1.0f,
        .pulse_light = 0.3f * p,
    };
}

Rgb whitened(Rgb c, float k) {
    const auto towards_white = [k](std::uint8_t channel) {
        const float v = static_cast<float>(channel);
        // k = 0 leaves the channel unchanged, and k = 1 makes it 255.
        return round_byte((255.0f - v) * k + v);
    };
    return {towards_white(c.r), towards_white(c.g), towards_white(c.b)};
}

void draw_star(CellBuffer& buffer, const Star& star, const FrameConstants& frame) {
    const float inv_z = 1.0f / star.z;
    // A star at depth 1 lands within 0.9 of the half width from the centre. Nearer stars are
    // pushed outwards and leave the screen.
    const float sx = inv_z * star.x * frame.cx * 0.9f * frame.spread + frame.cx;
    const float sy = inv_z * star.y * frame.cy * 0.9f * frame.spread + frame.cy;
    if (sx < 0.0f || sy < 0.0f) return;
    const auto px = saturating_cast<std::size_t>(sx);
    const auto py = saturating_cast<std::size_t>(sy);
    if (px >= buffer.width() || py >= 2 * buffer.height()) return;

    // b is 0 at the far plane and 1 at depth 0.08, the nearest depth a star can start at.
    const float b = clamp((1.0f - star.z) / 0.92f, 0.0f, 1.0f);
    const std::uint8_t red = round_byte(50.0f * b + 70.0f);
    const std::uint8_t green = round_byte(200.0f * b + 30.0f);
    const std::uint8_t blue = round_byte(125.0f * b + 130.0f);
    // A far star in section 0 with no pulse gets a level of 0.15 × 0.7 = 0.105. The pulse adds up
    // to 0.3, and the sum is capped at 1.
    const float level = min_f((0.85f * b + 0.15f) * frame.section_light + frame.pulse_light, 1.0f);
    const auto lit = [level](std::uint8_t base) { return byte(static_cast<float>(base) * level); };
    const Rgb colour{lit(red), lit(green), lit(blue)};

    buffer.set_pixel(px, py, colour);
    // The cell holding the pixel then gets its glyph and foreground set from the level. For
    // example, a level of 0.105 rounds to index 0, a single dot.
    Cell& cell = *buffer.cell_mut(px, py / 2);
    const std::uint8_t glyph = round_byte(clamp(level, 0.0f, 1.0f) * 4.0f);
    cell.glyph = BRAILLE_BY_LEVEL[glyph];
    // Nearer stars are pushed up to 40 percent of the way towards white.
    cell.fg = whitened(colour, clamp(0.4f * b, 0.0f, 1.0f));
}

} // namespace

StarfieldState::StarfieldState() : rng{STARFIELD_SEED} {
    stars = initial_stars(rng);
}

void draw(StarfieldState& state, CellBuffer& buffer, const SyncValues& sync, float t) {
    // The stars move even when the buffer is empty, so they keep pace with time.
    move_stars(state, sync.wave2, frame_dt(state.last_time, t));
    if (buffer.width() == 0 || buffer.height() == 0) return;

    const FrameConstants frame = frame_constants(buffer, sync);
    for (const std::uint16_t i : far_to_near(state.stars))
        draw_star(buffer, state.stars[i], frame);
}

} // namespace termdemo
