#include "music/synth.hpp"

#include "core/numeric.hpp"
#include "music/score.hpp"

#include <array>
#include <cmath>
#include <optional>

namespace termdemo {

namespace {

constexpr float SAMPLE_PERIOD = 2.2675737e-05f; // the float nearest to 1 / 44100
constexpr float TWO_PI = 6.2831855f;
constexpr float BAR_SECONDS = 1.7142857f;

constexpr std::array<float, SECTION_COUNT> SECTION_GAIN = {0.5f, 0.85f, 1.0f, 0.6f, 1.0f, 0.7f};

// How long each gated voice may sound after its hit; the kick and the drone have no gate.
constexpr float SNARE_GATE = 0.5f;
constexpr float HAT_GATE = 0.15f;
constexpr float STAB_GATE = 0.4f;
constexpr float BASS_GATE = 0.5f;

constexpr std::uint32_t SNARE_SEED = 0x5C5AE9F1;
constexpr std::uint32_t HAT_SEED = 0xA17BC9C3;

constexpr std::array<float, 3> BASS_NOTES = {110.0f, 82.41f, 98.0f}; // A2, E2, G2 by bar mod 3
constexpr float STAB_DETUNE = 1.003f;

constexpr float FADE_IN_SECONDS = 1.5f;
constexpr float TRACK_END = 92.57143f; // where the fade-out reaches 0

// The noise index of a sample: its binary32 time, widened to double, times the sample rate
// (usually the sample's index or one less).
std::uint32_t noise_index(float t) {
    return saturating_cast<std::uint32_t>(static_cast<double>(t) * 44100.0);
}

// White noise in [-1, 1] from a multiplicative hash of the index.
float noise_hash(std::uint32_t k, std::uint32_t seed) {
    const std::uint32_t x = (k ^ seed) * 0x9E3779B1U;
    return static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
}

// The average of four successive noise values: a gentle low-pass.
float noise4(std::uint32_t m, std::uint32_t seed) {
    const auto back = [m](std::uint32_t j) { return m < j ? 0U : m - j; };
    return (((noise_hash(m, seed) + noise_hash(back(1), seed)) + noise_hash(back(2), seed)) +
            noise_hash(back(3), seed)) *
           0.25f;
}

// What holds for every sample of one step: the section and when each pattern voice last hit
// (the sections begin exactly on step starts, so a step never straddles two of them).
struct StepState {
    float next_start = 0.0f; // the start of the following step
    std::uint8_t section = 0;
    std::optional<float> kick;
    std::optional<float> snare;
    std::optional<float> hat;
    std::optional<float> stab;
    float bass_note = 0.0f; // the note of the bar of the kick that triggered it
};

std::optional<float> last_hit(Voice voice, std::int64_t step) {
    const std::int64_t hit = last_hit_step(voice, step);
    if (hit < 0) return std::nullopt;
    return step_time(hit);
}

StepState step_state(std::int64_t step) {
    StepState s;
    s.next_start = step_time(step + 1);
    s.section = section_at(step_time(step));
    s.kick = last_hit(Voice::kick, step);
    s.snare = last_hit(Voice::snare, step);
    s.hat = last_hit(Voice::hat, step);
    s.stab = last_hit(Voice::stab, step);
    if (s.kick) {
        const auto bar = saturating_cast<std::uint64_t>(std::floor(*s.kick / BAR_SECONDS));
        s.bass_note = BASS_NOTES[bar % BASS_NOTES.size()];
    }
    return s;
}

// A sine swept from 120 Hz down to 45 Hz; it rings until the next kick. The phase is the
// current frequency times the age.
float kick(float t, std::optional<float> hit) {
    if (!hit) return 0.0f;
    const float d = t - *hit;
    const float f = std::exp(d / -0.03f) * 75.0f + 45.0f;
    const float a = std::exp(d / -0.12f);
    return std::sin(f * d * TWO_PI) * a * 0.55f;
}

// Filtered noise over a 140 Hz tone, each with its own decay.
float snare(float t, std::optional<float> hit, std::uint32_t m) {
    if (!hit) return 0.0f;
    const float d = t - *hit;
    if (d > SNARE_GATE) return 0.0f;
    const float tone = std::sin(d * 140.0f * TWO_PI);
    const float n = noise4(m, SNARE_SEED);
    return (n * std::exp(d / -0.09f) * 0.6f + tone * std::exp(d / -0.05f) * 0.5f) * 0.35f;
}

// A short burst of filtered noise.
float hat(float t, std::optional<float> hit, std::uint32_t m) {
    if (!hit) return 0.0f;
    const float d = t - *hit;
    if (d > HAT_GATE) return 0.0f;
    return std::exp(d / -0.025f) * noise4(m, HAT_SEED) * 0.08f;
}

// One note of the chord and its detuned partner, on the absolute time.
float chord_note(float t, float f) {
    return (std::sin(t * f * TWO_PI) + std::sin(t * f * STAB_DETUNE * TWO_PI)) * 0.5f;
}

// The A minor chord with a 0.03 s linear attack and a 0.12 s decay, louder with wave8.
float stab(float t, std::optional<float> hit, std::uint8_t section) {
    if (!hit) return 0.0f;
    const float d = t - *hit;
    if (d > STAB_GATE) return 0.0f;
    float e = 0.0f;
    if (d < 0.0f) {
        e = 0.0f;
    } else if (d < 0.03f) {
        e = d / 0.03f;
    } else {
        e = std::exp((d - 0.03f) / -0.12f);
    }
    e = min_f(1.0f, e);
    const float chord = (chord_note(t, 110.0f) + chord_note(t, 130.81f)) + chord_note(t, 164.81f);
    const float level = 0.03f + 0.05f * wave8_at(t, section);
    return level * (e * chord);
}

// Harmonics 1, 3 and 5 of the bar's note, following the kick with a 0.01 s attack.
float bass(float t, std::optional<float> kick_hit, float note) {
    if (!kick_hit) return 0.0f;
    const float d = t - *kick_hit;
    if (d > BASS_GATE) return 0.0f;
    const float e = d < 0.01f ? clamp(d / 0.01f, 0.0f, 1.0f) : std::exp((d - 0.01f) * -4.0f);
    return (std::sin(t * 5.0f * note * TWO_PI) * 0.15f +
            (std::sin(t * 3.0f * note * TWO_PI) * 0.4f + std::sin(t * note * TWO_PI))) *
           e * 0.18f;
}

// A 55 Hz sine under everything, swelling with wave2.
float drone(float t, float wave2) {
    return std::sin(t * 55.0f * TWO_PI) * (wave2 * 0.45f + 0.12f);
}

float render_sample(float t, const StepState& step) {
    const std::uint32_t m = noise_index(t);
    float sum = drone(t, wave2_at(t, step.section));
    sum += kick(t, step.kick);
    sum += snare(t, step.snare, m);
    sum += hat(t, step.hat, m);
    sum += stab(t, step.stab, step.section);
    sum += bass(t, step.kick, step.bass_note);
    const float fade_in = min_f(1.0f, t / FADE_IN_SECONDS);
    const float fade_out = min_f(1.0f, max_f(0.0f, (TRACK_END - t) * 0.5f));
    const float fade = fade_in * fade_out;
    return std::tanh(sum * (fade * SECTION_GAIN[step.section]));
}

} // namespace

SharedTrack render_track() {
    auto track = std::make_shared<Track>();
    track->reserve(TRACK_SAMPLES);
    StepState step;
    for (std::size_t i = 0; i < TRACK_SAMPLES; ++i) {
        const float t = static_cast<float>(i) * SAMPLE_PERIOD;
        // step_at(t) is the last step that starts at or before t, so it only needs asking
        // when t reaches the next start.
        if (t >= step.next_start) step = step_state(step_at(t));
        track->push_back(render_sample(t, step));
    }
    return track;
}

} // namespace termdemo
