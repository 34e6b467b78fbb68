/*
 * Checks the song clock and the score lookups that score.hpp provides: the mapping between times
 * and step indices, the section of a time, the most recent hit of each voice, and the sync values
 * derived from them. The hit lookups are compared against an independent reference built from a
 * hand-written arrangement table. That reference finds the section from hard-coded end times and
 * the bar from the step's start time. Every step is checked, through the song and far past its
 * end, where the last row of the last section keeps applying.
 */
#include "music/score.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace termdemo {
namespace {

// 54 bars of 16 steps; step_time(864) equals BEAT_216_TIME below, so a beat is four steps.
constexpr std::int64_t SONG_STEPS = 864;
// reference_hits indexes each row's four patterns by the voice's underlying value, so the pattern
// columns of SCORE must follow that order.
constexpr Voice VOICES[] = {Voice::kick, Voice::snare, Voice::hat, Voice::stab};

// The largest float strictly below t, used to probe the instant just before a boundary.
float below(float t) {
    return std::nextafter(t, -std::numeric_limits<float>::infinity());
}

// Sixteen steps to a bar: step_of(26, 15) is 26 × 16 + 15 = 431.
constexpr std::int64_t step_of(std::int64_t bar, std::int64_t step_in_bar) {
    return bar * 16 + step_in_bar;
}

// ---------------------------------------------------------------------------------------
// Steps and sections

TEST(SongClock, EveryStepStartsExactlyOnItsOwnTime) {
    // Runs 64 steps past the song's end, so the clock is tested beyond the arranged bars too.
    for (std::int64_t n = 0; n < SONG_STEPS + 64; ++n) {
        ASSERT_EQ(step_at(step_time(n)), n) << n;
        // A hair earlier is still the step before, although the epsilon reaches past it.
        if (n > 0) {
            ASSERT_EQ(step_at(below(step_time(n))), n - 1) << n;
        }
    }
}

TEST(SongClock, TheStepOfATimeNeverStartsAfterIt) {
    // The odd increment lands samples at many different phases inside a step of about 0.107 s;
    // each must satisfy step_time(n) <= t < step_time(n + 1).
    for (float t = 0.0f; t < 100.0f; t += 0.000731f) {
        const std::int64_t n = step_at(t);
        ASSERT_LE(step_time(n), t) << t;
        ASSERT_GT(step_time(n + 1), t) << t;
    }
}

TEST(SongClock, StepAtSaturatesOutsideTheRange) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    struct Case {
        float t;
        std::int64_t step;
    };
    // Negative zero is step 0, and small negatives count down: -0.05 s lies within the step before
    // 0. Huge or infinite times saturate at the int64 limits, and NaN gives 0.
    const Case cases[] = {
        {-0.0f, 0}, {-0.05f, -1},  {-0.2f, -2}, {1e30f, MAX},
        {INF, MAX}, {-1e30f, MIN}, {-INF, MIN}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(step_at(c.t), c.step) << c.t;
}

// The scene changes and the seek targets coincide with section changes and step starts.
TEST(SongClock, SectionsChangeOnTheirBoundariesAndNotBefore) {
    struct Boundary {
        float start;
        std::int64_t first_step;
        std::uint8_t section;
    };
    // Each section starts on a bar: step 64 is bar 4, 224 is bar 14, 384 bar 24, 480 bar 30 and
    // 768 bar 48, matching FIRST_BARS below.
    const Boundary boundaries[] = {
        {6.857143f, 64, 1},      {BEAT_56_TIME, 224, 2},  {BEAT_96_TIME, 384, 3},
        {BEAT_120_TIME, 480, 4}, {BEAT_192_TIME, 768, 5},
    };
    for (const Boundary& b : boundaries) {
        SCOPED_TRACE(b.start);
        EXPECT_EQ(step_time(b.first_step), b.start);
        EXPECT_EQ(section_at(b.start), b.section);
        EXPECT_EQ(section_at(below(b.start)), b.section - 1);
    }
    // At four steps per beat, beat 32 is step 128, beat 144 step 576 and beat 216 the end of the
    // song.
    EXPECT_EQ(step_time(128), BEAT_32_TIME);
    EXPECT_EQ(step_time(576), BEAT_144_TIME);
    EXPECT_EQ(step_time(SONG_STEPS), BEAT_216_TIME);
    // section_at clamps: any time before the song is section 0, and any time after it is section
    // 5.
    EXPECT_EQ(section_at(-5.0f), 0);
    EXPECT_EQ(section_at(1e9f), 5);
}

TEST(SongClock, EveryStepOfTheSongLiesInTheSectionOfItsBar) {
    // The first bar of each section. The while loop advances while the next section starts at or
    // before the step's bar: step 230 is in bar 14, so it is in section 2.
    constexpr std::array<std::int64_t, 6> FIRST_BARS = {0, 4, 14, 24, 30, 48};
    for (std::int64_t n = 0; n < SONG_STEPS; ++n) {
        std::size_t section = 0;
        while (section + 1 < FIRST_BARS.size() && n / 16 >= FIRST_BARS[section + 1u])
            ++section;
        ASSERT_EQ(section_at(step_time(n)), section) << n;
    }
}

// ---------------------------------------------------------------------------------------
// The score, looked up independently: every row of the arrangement with the bars it covers
// (the tail of a section covers every later bar of it; that of the last section every bar
// after the song too). The bar of a step is found from its start time, as the clock does.

struct Row {
    int section;
    std::int64_t first_bar;
    std::int64_t last_bar; // inclusive
    // Four strings of 16 characters; an 'x' at position k marks a hit on step k of every bar the
    // row covers.
    std::array<std::string_view, 4> patterns;
};

// As a last bar, this makes a row cover every later bar of its section.
constexpr std::int64_t OPEN = std::numeric_limits<std::int64_t>::max();

// clang-format off
constexpr Row SCORE[] = {
    {0, 0, OPEN,  {"................", "................", "................", "................"}},
    {1, 4, 7,     {"x...........x...", "................", "x...x...x...x...", "................"}},
    {1, 8, 12,    {"x.....x.....x...", "....x.......x...", "x.x.x.x.x.x.x.x.", "......x........."}},
    {1, 13, OPEN, {"x...........x...", "....x.x.x.x.xxxx", "xxxxxxxxxxxxxxxx", "...............x"}},
    {2, 14, 17,   {"x.....x...x.....", "....x..x....x..x", "xxxxxxxxxxxxxxxx", "......x.......x."}},
    {2, 18, 22,   {"x.......x...x..x", "..x.......x.x...", "xxxxxxxxxxxxxxxx", "....x.......x..."}},
    {2, 23, OPEN, {"x...........x...", "....x.xx.xxxxxxx", "xxxxxxxxxxxxxxxx", "...............x"}},
    {3, 24, 26,   {"x...............", "................", "................", "........x......."}},
    {3, 27, 28,   {"x...........x...", "............x...", "x...x...x...x...", "................"}},
    {3, 29, OPEN, {"x...............", "..xx.xxx.xxxxxxx", "xxxxxxxxxxxxxxxx", "................"}},
    {4, 30, 35,   {"x..x..x...x.x...", "....x..x....x.xx", "xxxxxxxxxxxxxxxx", "......x...x...x."}},
    {4, 36, 41,   {"x...x..x.x..x..x", "..x...x..x....xx", "xxxxxxxxxxxxxxxx", ".x....x..x....x."}},
    {4, 42, 46,   {"x.x.x.x.x.x.x.x.", "x.x.x.x.x.x.x.xx", "xxxxxxxxxxxxxxxx", "x..x.xx.x.x.x.xx"}},
    {4, 47, OPEN, {"x...........x...", "....xxxxxxxxxxxx", "xxxxxxxxxxxxxxxx", "...............x"}},
    {5, 48, 52,   {"x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", "......x........."}},
    {5, 53, OPEN, {"x...............", "....x...........", "................", "......x........."}},
};
// clang-format on

bool reference_hits(Voice voice, std::int64_t n) {
    // The step length is written out as 0.10714286 s rather than taken from score.hpp. The section
    // is the number of section end times that start has reached: 30 s has passed 6.857 and 24 but
    // not 41.14, so it is section 2.
    const float start = static_cast<float>(n) * 0.10714286f;
    int section = 0;
    for (const float end : {6.857143f, 24.0f, 41.142857f, 51.428574f, 82.28571f}) {
        if (start < end) break;
        ++section;
    }
    // The bar comes from the step index computed as floor((start + epsilon) / step length), the
    // same rounding the clock uses; the added thousandth of a step stops a start time that rounded
    // low from falling into the step before.
    const auto bar =
        static_cast<std::int64_t>(std::floor((start + 0.00010714286f) / 0.10714286f)) / 16;
    // first is the section's first row. A bar below that row's first bar is raised to it, so a bar
    // from rounding at a section boundary still finds a row.
    const Row* first = nullptr;
    for (const Row& row : SCORE) {
        if (row.section != section) continue;
        if (first == nullptr) first = &row;
        const std::int64_t relative_bar = bar < first->first_bar ? first->first_bar : bar;
        if (row.first_bar <= relative_bar && relative_bar <= row.last_bar) {
            // The character for this voice at the step's position within its bar.
            return row.patterns[static_cast<std::size_t>(voice)]
                               [static_cast<std::size_t>(n % 16)] == 'x';
        }
    }
    // Reached only if no row of the section covers the bar; this marks the test failed.
    ADD_FAILURE() << "no row for step " << n;
    return false;
}

// The most recent hit step at or before step n, looking at n and the 63 steps before it.
std::int64_t reference_last_hit(Voice voice, std::int64_t n) {
    // Examines at most 64 steps: n itself and then each step before it. It returns -1 on running
    // below step 0 or when none of them hits.
    for (int looked = 0; looked < 64; ++looked, --n) {
        if (n < 0) return -1;
        if (reference_hits(voice, n)) return n;
    }
    return -1;
}

// Confirms that the reference's bar arithmetic recovers the exact step index for every step of the
// song.
TEST(SongClock, TheBarOfEveryStepOfTheSongIsItsIndexDividedBySixteen) {
    for (std::int64_t n = 0; n < SONG_STEPS; ++n) {
        const float start = step_time(n);
        ASSERT_EQ(static_cast<std::int64_t>(std::floor((start + STEP_EPSILON) / STEP_SECONDS)), n)
            << n;
    }
}

// The fast lookup gives exactly what the plain step-by-step search gives, through the song
// and far past the end of its table.
TEST(SongClock, LastHitEqualsThePlainSearchOnEveryStep) {
    for (const Voice voice : VOICES) {
        SCOPED_TRACE(static_cast<int>(voice));
        // 4096 steps reach far past the song's 864, into the open tail rows. A time 0.05 s into a
        // step, under half a step, must find the same hit as the step's start.
        for (std::int64_t n = 0; n < 4096; ++n) {
            const std::int64_t expected = reference_last_hit(voice, n);
            ASSERT_EQ(last_hit_step(voice, n), expected) << n;
            const std::optional<float> expected_time =
                expected < 0 ? std::nullopt : std::optional<float>(step_time(expected));
            ASSERT_EQ(last_hit_time(voice, step_time(n)), expected_time) << n;
            ASSERT_EQ(last_hit_time(voice, step_time(n) + 0.05f), expected_time) << n;
        }
    }
}

TEST(SongClock, LastHitTimeCases) {
    struct Case {
        const char* name;
        Voice voice;
        float t;
        std::optional<float> hit;
    };
    const std::optional<float> none;
    // Worked case: step 443 (bar 27, step 11) precedes that bar's only snare at step 12. Bars 24
    // to 26 have no snare, and bar 23's fill ends with a hit on its last step, 383. At bar 52 the
    // hat hits on step 846, and bar 53 has none; 63 steps later that hit is still in the window,
    // 64 later it is not.
    const Case cases[] = {
        {"start of the song: nothing plays in section 0", Voice::kick, 0.0f, none},
        {"just before the first kick", Voice::kick, below(6.857143f), none},
        {"the first kick, at age 0", Voice::kick, 6.857143f, 6.857143f},
        {"negative time", Voice::kick, -0.01f, none},
        {"far negative time", Voice::hat, -1000.0f, none},
        {"section 3 kicks only on the downbeat: last step of bar 26", Voice::kick,
         step_time(step_of(26, 15)), step_time(step_of(26, 0))},
        {"bar 27 step 11 finds bar 23's snare fill, 60 steps back", Voice::snare,
         step_time(step_of(27, 11)), step_time(step_of(23, 15))},
        {"the search looks at 64 steps: the 64th holds the hit", Voice::hat,
         step_time(step_of(52, 14) + 63), step_time(step_of(52, 14))},
        {"the search looks at 64 steps: one further finds none", Voice::hat,
         step_time(step_of(52, 14) + 64), none},
        {"the last step of the song", Voice::kick, step_time(SONG_STEPS - 1),
         step_time(step_of(53, 0))},
        {"past the song the tail pattern keeps hitting: bar 54", Voice::kick,
         step_time(step_of(54, 15)), step_time(step_of(54, 0))},
        {"bar 80", Voice::kick, step_time(step_of(80, 3)), step_time(step_of(80, 0))},
        {"bar 80 snare on step 4", Voice::snare, step_time(step_of(80, 9)),
         step_time(step_of(80, 4))},
        {"bar 1000", Voice::stab, step_time(step_of(1000, 7)), step_time(step_of(1000, 6))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(last_hit_time(c.voice, c.t), c.hit);
    }
}

// Any time below zero, down to minus infinity, yields no hit for every voice.
TEST(SongClock, NoVoiceHitsBeforeTheSongStarts) {
    for (const Voice voice : VOICES) {
        for (const float t :
             {-0.0001f, -0.10714286f, -1.0f, -1e20f, -std::numeric_limits<float>::infinity()}) {
            EXPECT_EQ(last_hit_time(voice, t), std::nullopt) << t;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Sync values

TEST(SyncValues, AtTheStartAndOnTheFirstKick) {
    // At time 0 both waves sit at half their section-0 crest levels (0.25 and 0.5 in the cases
    // below), and there is no pulse because section 0 has no kick.
    const SyncValues start = sync_values(0.0f);
    EXPECT_EQ(start.pulse, 0.0f);
    EXPECT_EQ(start.wave2, 0.125f);
    EXPECT_EQ(start.wave8, 0.25f);
    EXPECT_EQ(start.section, 0);

    const SyncValues first_kick = sync_values(6.857143f);
    EXPECT_EQ(first_kick.pulse, 1.0f);
    EXPECT_EQ(first_kick.section, 1);
    EXPECT_EQ(sync_values(below(6.857143f)).pulse, 0.0f);
    EXPECT_EQ(sync_values(-3.0f).section, 0);
    EXPECT_EQ(sync_values(-3.0f).pulse, 0.0f);
}

// The pulse restarts at 1 on every kick and decays with 0.09 s until the next.
TEST(SyncValues, PulseFollowsTheKick) {
    const float kick = step_time(step_of(40, 0));
    EXPECT_EQ(sync_values(kick).pulse, 1.0f);
    EXPECT_NEAR(sync_values(kick + 0.09f).pulse, std::exp(-1.0f), 1e-4f);
    EXPECT_GT(sync_values(kick + 0.05f).pulse, sync_values(kick + 0.1f).pulse);
    // Bar 40 kicks on steps 0, 4, 7, 9, 12 and 15: just before step 4 the pulse is small.
    EXPECT_LT(sync_values(below(step_time(step_of(40, 4)))).pulse, 0.03f);
    // About 0.43 s after the kick the pulse is near exp(-0.43 / 0.09) ≈ 0.008, under the 0.03
    // bound; on the kick itself it is exactly 1 again.
    EXPECT_EQ(sync_values(step_time(step_of(40, 4))).pulse, 1.0f);
}

// At the crest of each wave, the wave equals its level in the section (up to the sine's
// rounding near its top).
TEST(SyncValues, WavesReachTheLevelOfTheirSection) {
    // The periods are 8 steps and 32 steps (two bars). A crest lies a quarter period into each
    // cycle, hence the .25 multiples.
    constexpr float WAVE2_PERIOD = 0.85714287f;
    constexpr float WAVE8_PERIOD = 3.4285715f;
    // wave2's level rises from 0.25 to 0.8 across section 1.
    const auto section1_l2 = [](float t) { return 0.25f + 0.55f * (t - 6.857143f) / 17.142857f; };
    struct Case {
        float wave8_crest; // a crest of wave8 inside the section; wave2's is a quarter
                           // of its period later
        std::uint8_t section;
        float l8;
        float l2;
    };
    // Times 0.857, 11.14, 28.29, 45.43, 55.71 and 86.57 s: one crest inside each of sections 0 to
    // 5.
    const float crests[] = {0.25f, 3.25f, 8.25f, 13.25f, 16.25f, 25.25f};
    const Case cases[] = {
        {crests[0] * WAVE8_PERIOD, 0, 0.5f, 0.25f},
        {crests[1] * WAVE8_PERIOD, 1, 0.7f,
         section1_l2(crests[1] * WAVE8_PERIOD + 0.25f * WAVE2_PERIOD)},
        {crests[2] * WAVE8_PERIOD, 2, 0.9f, 1.0f},
        {crests[3] * WAVE8_PERIOD, 3, 0.6f, 0.15f},
        {crests[4] * WAVE8_PERIOD, 4, 1.0f, 0.9f},
        {crests[5] * WAVE8_PERIOD, 5, 0.45f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave8_crest);
        const SyncValues at8 = sync_values(c.wave8_crest);
        EXPECT_EQ(at8.section, c.section);
        EXPECT_NEAR(at8.wave8, c.l8, 1e-5f);
        const SyncValues at2 = sync_values(c.wave8_crest + 0.25f * WAVE2_PERIOD);
        EXPECT_EQ(at2.section, c.section);
        EXPECT_NEAR(at2.wave2, c.l2, 1e-5f);
    }
    // 27.25 periods of wave2 is 23.357 s, shortly before section 1 ends at 24 s, where the level
    // has nearly reached 0.8.
    const float late_in_section1 = 27.25f * WAVE2_PERIOD;
    EXPECT_NEAR(sync_values(late_in_section1).wave2, section1_l2(late_in_section1), 1e-5f);

    // A sweep from before the song to well past its end: every wave and pulse value must stay
    // within [0, 1].
    for (float t = -10.0f; t < 120.0f; t += 0.0123f) {
        const SyncValues sync = sync_values(t);
        ASSERT_GE(sync.wave2, 0.0f) << t;
        ASSERT_LE(sync.wave2, 1.0f) << t;
        ASSERT_GE(sync.wave8, 0.0f) << t;
        ASSERT_LE(sync.wave8, 1.0f) << t;
        ASSERT_GE(sync.pulse, 0.0f) << t;
        ASSERT_LE(sync.pulse, 1.0f) << t;
    }
}

} // namespace
} // namespace termdemo
