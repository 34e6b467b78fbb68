/*
 * Turns the constant arrangement into answers for a time in seconds. section_at compares t against
 * SECTION_STARTS, pattern_at maps a step to its bar and then to the part of that bar's section,
 * and last_hit_step walks back through those patterns. For the first TABLE_STEPS steps,
 * last_hit_step reads a table that is built on first use. sync_values combines the kick's last
 * hit, the section and the two waves for one time, with every step time taken from step_time.
 */
#include "music/score.hpp"

#include "core/numeric.hpp"

#include <cmath>
#include <string_view>

namespace termdemo {

namespace {

// Needs at least STEPS_PER_BAR characters in text; 'x' becomes a hit and any other character a
// rest.
constexpr Pattern pattern(std::string_view text) {
    Pattern p{};
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = text[k] == 'x' ? 1 : 0;
    return p;
}

// One run of whole bars with one pattern per voice. The last part of a section, its tail,
// covers every later bar of the section (bars = 0 marks it).
struct Part {
    int bars;
    std::array<Pattern, VOICE_COUNT> patterns; // kick, snare, hat, stab
};

constexpr Part part(int bars, std::string_view kick, std::string_view snare, std::string_view hat,
                    std::string_view stab) {
    return {bars, {pattern(kick), pattern(snare), pattern(hat), pattern(stab)}};
}

constexpr int TAIL = 0;
constexpr int MAX_PARTS = 4;

struct Section {
    int first_bar;
    // Only the first part_count entries of parts are used, and the last of these is the tail.
    int part_count;
    std::array<Part, MAX_PARTS> parts;
};

// clang-format off
constexpr std::array<Section, SECTION_COUNT> ARRANGEMENT = {{
    {0, 1, {{
        part(TAIL, "................", "................", "................", "................"),
    }}},
    {4, 3, {{
        part(4,    "x...........x...", "................", "x...x...x...x...", "................"),
        part(5,    "x.....x.....x...", "....x.......x...", "x.x.x.x.x.x.x.x.", "......x........."),
        part(TAIL, "x...........x...", "....x.x.x.x.xxxx", "xxxxxxxxxxxxxxxx", "...............x"),
    }}},
    {14, 3, {{
        part(4,    "x.....x...x.....", "....x..x....x..x", "xxxxxxxxxxxxxxxx", "......x.......x."),
        part(5,    "x.......x...x..x", "..x.......x.x...", "xxxxxxxxxxxxxxxx", "....x.......x..."),
        part(TAIL, "x...........x...", "....x.xx.xxxxxxx", "xxxxxxxxxxxxxxxx", "...............x"),
    }}},
    {24, 3, {{
        part(3,    "x...............", "................", "................", "........x......."),
        part(2,    "x...........x...", "............x...", "x...x...x...x...", "................"),
        part(TAIL, "x...............", "..xx.xxx.xxxxxxx", "xxxxxxxxxxxxxxxx", "................"),
    }}},
    {30, 4, {{
        part(6,    "x..x..x...x.x...", "....x..x....x.xx", "xxxxxxxxxxxxxxxx", "......x...x...x."),
        part(6,    "x...x..x.x..x..x", "..x...x..x....xx", "xxxxxxxxxxxxxxxx", ".x....x..x....x."),
        part(5,    "x.x.x.x.x.x.x.x.", "x.x.x.x.x.x.x.xx", "xxxxxxxxxxxxxxxx", "x..x.xx.x.x.x.xx"),
        part(TAIL, "x...........x...", "....xxxxxxxxxxxx", "xxxxxxxxxxxxxxxx", "...............x"),
    }}},
    {48, 2, {{
        part(5,    "x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", "......x........."),
        part(TAIL, "x...............", "....x...........", "................", "......x........."),
    }}},
}};
// clang-format on

// The levels of the two waves in each section.
struct WaveLevels {
    float l2;
    float l8;
};

// Only section 1 varies with t: l2 rises linearly from 0.25 at the section's start (6.857143 s) to
// 0.8 at 24 s, so t = 15.428572 gives a ratio of 0.5 and an l2 of 0.525. Sections past 4 take the
// default.
WaveLevels wave_levels(std::uint8_t section, float t) {
    switch (section) {
    case 0:
        return {0.25f, 0.5f};
    case 1:
        return {0.25f + 0.55f * clamp((t - 6.857143f) / 17.142857f, 0.0f, 1.0f), 0.7f};
    case 2:
        return {1.0f, 0.9f};
    case 3:
        return {0.15f, 0.6f};
    case 4:
        return {0.9f, 1.0f};
    default:
        return {0.4f, 0.45f};
    }
}

// last_hit_step answered from a table for the steps of the song and a little beyond; the
// table holds exactly what the step-by-step search gives.
constexpr std::int64_t TABLE_STEPS = 1024;

// Checks n, n-1 and so on for at most SEARCH_STEPS steps and returns the first hit. It gives -1
// once n drops below 0 or after 64 misses, so a hit exactly 64 steps back is not found.
std::int64_t search_last_hit_step(Voice voice, std::int64_t n) {
    for (int i = 0; i < SEARCH_STEPS; ++i) {
        if (n < 0) return -1;
        if (pattern_at(voice, n)[static_cast<std::size_t>(n % STEPS_PER_BAR)] != 0) return n;
        --n;
    }
    return -1;
}

struct LastHitTable {
    std::array<std::array<std::int16_t, TABLE_STEPS>, VOICE_COUNT> step{};

    // Every entry is either -1 or a step below TABLE_STEPS, so it fits in int16.
    LastHitTable() {
        for (int v = 0; v < VOICE_COUNT; ++v) {
            for (std::int64_t n = 0; n < TABLE_STEPS; ++n) {
                step[static_cast<std::size_t>(v)][static_cast<std::size_t>(n)] =
                    static_cast<std::int16_t>(search_last_hit_step(static_cast<Voice>(v), n));
            }
        }
    }
};

const LastHitTable& last_hit_table() {
    // The function-local static builds the table once, on the first call, and C++ makes that first
    // construction thread-safe.
    static const LastHitTable table;
    return table;
}

} // namespace

std::int64_t step_at(float t) {
    // STEP_EPSILON pulls a t that rounding left just below a boundary into the next step. The
    // check below then steps back if that step starts after t: t = 0.10714 floors to 1, but 1 ×
    // STEP_SECONDS > t, so the result is 0.
    const float a = std::floor((t + STEP_EPSILON) / STEP_SECONDS);
    const auto n = saturating_cast<std::int64_t>(a);
    if (n >= 0 && static_cast<float>(n) * STEP_SECONDS > t) return n - 1;
    return n;
}

std::uint8_t section_at(float t) {
    std::uint8_t section = 0;
    // A time equal to a start counts as past it, and a NaN t fails every comparison and lands in
    // section 5.
    while (section < SECTION_STARTS.size() && !(t < SECTION_STARTS[section]))
        ++section;
    return section;
}

const Pattern& pattern_at(Voice voice, std::int64_t n) {
    const float b = step_time(n);
    const Section& section = ARRANGEMENT[section_at(b)];
    const std::int64_t bar =
        saturating_cast<std::int64_t>(std::floor((b + STEP_EPSILON) / STEP_SECONDS)) /
        STEPS_PER_BAR;
    std::int64_t relative = bar - section.first_bar;
    // Clamped so that rounding at a section boundary can never index before the section's first
    // part.
    if (relative < 0) relative = 0;

    int index = section.part_count - 1; // the tail, unless a listed part holds the bar
    std::int64_t total = 0;
    // Example: in section 1 (first_bar 4), bar 10 is relative bar 6; the totals run 4 and then 9 >
    // 6, so it takes part 1. Bar 13 gives relative 9, which no total exceeds, so it falls to the
    // tail.
    for (int p = 0; p + 1 < section.part_count; ++p) {
        total += section.parts[static_cast<std::size_t>(p)].bars;
        if (total > relative) {
            index = p;
            break;
        }
    }
    return section.parts[static_cast<std::size_t>(index)].patterns[static_cast<std::size_t>(voice)];
}

std::int64_t last_hit_step(Voice voice, std::int64_t n) {
    if (n < 0) return -1;
    if (n < TABLE_STEPS) {
        return last_hit_table().step[static_cast<std::size_t>(voice)][static_cast<std::size_t>(n)];
    }
    return search_last_hit_step(voice, n);
}

std::optional<float> last_hit_time(Voice voice, float t) {
    if (t < 0.0f) return std::nullopt;
    const std::int64_t hit = last_hit_step(voice, step_at(t));
    if (hit < 0) return std::nullopt;
    return step_time(hit);
}

float wave2_at(float t, std::uint8_t section) {
    const float level = wave_levels(section, t).l2;
    return clamp(level * (0.5f * std::sin(t / 0.85714287f * 6.2831855f) + 0.5f), 0.0f, 1.0f);
}

float wave8_at(float t, std::uint8_t section) {
    const float level = wave_levels(section, t).l8;
    return clamp(level * (0.5f * std::sin(t / 3.4285715f * 6.2831855f) + 0.5f), 0.0f, 1.0f);
}

SyncValues sync_values(float t) {
    SyncValues s;
    if (const std::optional<float> tk = last_hit_time(Voice::kick, t)) {
        // Falls off as exp(-Δ/0.09): 0.09 s after a kick the pulse is about 0.37. Without a kick
        // within the search window, pulse stays 0.
        s.pulse = min_f(1.0f, std::exp((t - *tk) / -0.09f));
    }
    s.section = section_at(t);
    s.wave2 = wave2_at(t, s.section);
    s.wave8 = wave8_at(t, s.section);
    return s;
}

} // namespace termdemo
