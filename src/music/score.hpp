// The song's clock and score: tempo, 1/16 steps, sections, the arrangement of the four
// pattern voices, and the per-frame sync values the picture is driven by.
//
// Everything here is a pure function of its arguments over constant tables, in binary32,
// so the synthesiser (once per sample) and the frame loop (once per frame) get identical
// answers for identical times.
#pragma once

#include "core/song_length.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace termdemo {

// Song positions shared by the schedule of scenes, the seek keys and the score. Each is
// the binary32 nearest to beat x 60/140 s, defined once here; the last, BEAT_216_TIME (the
// end of the track), is with the song's other length facts in core/song_length.hpp.
inline constexpr float BEAT_32_TIME = 13.714286f; // 13.714285850524902
inline constexpr float BEAT_56_TIME = 24.0f;
inline constexpr float BEAT_96_TIME = 41.142857f;  // 41.14285659790039
inline constexpr float BEAT_120_TIME = 51.428574f; // 51.42857360839844
inline constexpr float BEAT_144_TIME = 61.714287f; // 61.71428680419922
inline constexpr float BEAT_192_TIME = 82.28571f;  // 82.28571319580078

inline constexpr float STEP_SECONDS = 0.10714286f;    // one 1/16 note
inline constexpr float STEP_EPSILON = 0.00010714286f; // a thousandth of a step
inline constexpr int SEARCH_STEPS = 64;               // how far last_hit_time looks back
inline constexpr int STEPS_PER_BAR = 16;

inline constexpr int SECTION_COUNT = 6;
// Where sections 1 to 5 begin; a time on a boundary belongs to the later section.
inline constexpr std::array<float, SECTION_COUNT - 1> SECTION_STARTS = {
    6.857143f, BEAT_56_TIME, BEAT_96_TIME, BEAT_120_TIME, BEAT_192_TIME};

enum class Voice : std::uint8_t { kick, snare, hat, stab };
inline constexpr int VOICE_COUNT = 4;

using Pattern = std::array<std::uint8_t, STEPS_PER_BAR>; // 1 = hit

struct SyncValues {
    float pulse = 0.0f;       // kick envelope: 1 at a kick, decaying with 0.09 s
    float wave2 = 0.0f;       // two-beat wave times the section's level
    float wave8 = 0.0f;       // eight-beat wave times the section's level
    std::uint8_t section = 0; // 0 to 5
};

// The step that contains t (never one that starts after t).
[[nodiscard]] std::int64_t step_at(float t);

// The start time of step n: n x STEP_SECONDS in binary32.
[[nodiscard]] inline float step_time(std::int64_t n) {
    return static_cast<float>(n) * STEP_SECONDS;
}

[[nodiscard]] std::uint8_t section_at(float t);

// The voice's pattern for the bar holding step n (n >= 0).
[[nodiscard]] const Pattern& pattern_at(Voice voice, std::int64_t n);

// The start time of the most recent step at or before t on which the voice hits, looking
// back at most SEARCH_STEPS steps.
[[nodiscard]] std::optional<float> last_hit_time(Voice voice, float t);

// The step of that hit: the most recent hit step at or before step n, at most
// SEARCH_STEPS - 1 steps back, or -1. For n = step_at(t) this is the step whose time
// last_hit_time returns.
[[nodiscard]] std::int64_t last_hit_step(Voice voice, std::int64_t n);

// The two slow waves of the sync values at time t, which lies in `section` (section_at(t)).
[[nodiscard]] float wave2_at(float t, std::uint8_t section);
[[nodiscard]] float wave8_at(float t, std::uint8_t section);

// The same for count times at once, all in `section`: out[i] = wave2_at(t[i], section).
void wave2_block(const float* t, std::size_t count, std::uint8_t section, float* out);
void wave8_block(const float* t, std::size_t count, std::uint8_t section, float* out);

[[nodiscard]] SyncValues sync_values(float t);

} // namespace termdemo
