// The track evaluated sample by sample, literally from the score's formulas: every voice
// asks the song clock for its last hit at the sample's time, the sync values are computed
// whole, and nothing is carried from one sample to the next. It shares nothing with the
// synthesiser but the score.
//
// One template over the maths functions: with the exact maths it is the measure the tests
// hold the track to, bit for bit; with the C library's it is the slow render the benchmarks
// compare the fast one with.
#pragma once

#include "core/exact_math.hpp"
#include "music/score.hpp"
#include "music/synth.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace termdemo::test {

// The maths the reference is evaluated with.
struct ExactMaths {
    static float sin(float x) { return exact_sin(x); }
    static float exp(float x) { return exact_exp(x); }
    static float tanh(float x) { return exact_tanh(x); }
};
struct LibmMaths {
    static float sin(float x) { return std::sin(x); }
    static float exp(float x) { return std::exp(x); }
    static float tanh(float x) { return std::tanh(x); }
};

struct Voices {
    float drone = 0.0f;
    float kick = 0.0f;
    float snare = 0.0f;
    float hat = 0.0f;
    float stab = 0.0f;
    float bass = 0.0f;
};

struct LiteralSample {
    float t = 0.0f;
    SyncValues sync;
    Voices voices;
    float value = 0.0f;
};

// The voices let sound past their gates, to show what the gates cut off.
struct OpenGates {
    bool snare = false;
    bool hat = false;
    bool stab = false;
    bool bass = false;
};
inline constexpr OpenGates ALL_GATES_OPEN{true, true, true, true};

namespace literal {

constexpr float TWO_PI = 6.2831855f;

inline float hash(std::uint32_t k, std::uint32_t seed) {
    const std::uint32_t x = (k ^ seed) * 0x9E3779B1U;
    return static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
}

inline float noise(std::uint32_t m, std::uint32_t seed) {
    const std::uint32_t m1 = m < 1 ? 0 : m - 1;
    const std::uint32_t m2 = m < 2 ? 0 : m - 2;
    const std::uint32_t m3 = m < 3 ? 0 : m - 3;
    return (((hash(m, seed) + hash(m1, seed)) + hash(m2, seed)) + hash(m3, seed)) * 0.25f;
}

template <typename Maths>
float stab_partial(float t, float f) {
    return (Maths::sin(t * f * TWO_PI) + Maths::sin(t * f * 1.003f * TWO_PI)) * 0.5f;
}

} // namespace literal

template <typename Maths>
LiteralSample literal_sample(std::size_t i, OpenGates open = {}) {
    using literal::noise;
    using literal::stab_partial;
    using literal::TWO_PI;
    LiteralSample r;
    const float t = static_cast<float>(i) * 2.2675737e-05f;
    r.t = t;
    const double scaled = std::clamp(static_cast<double>(t) * 44100.0, 0.0, 4294967295.0);
    const auto m = static_cast<std::uint32_t>(scaled);
    const SyncValues s = sync_values(t);
    r.sync = s;
    Voices& v = r.voices;

    const std::optional<float> tk = last_hit_time(Voice::kick, t);
    if (tk) {
        const float d = t - *tk;
        const float f = Maths::exp(d / -0.03f) * 75.0f + 45.0f;
        const float a = Maths::exp(d / -0.12f);
        v.kick = Maths::sin(f * d * TWO_PI) * a * 0.55f;
    }

    if (const std::optional<float> ts = last_hit_time(Voice::snare, t)) {
        const float d = t - *ts;
        if (open.snare || !(d > 0.5f)) {
            const float tone = Maths::sin(d * 140.0f * TWO_PI);
            const float n = noise(m, 0x5C5AE9F1);
            v.snare =
                (n * Maths::exp(d / -0.09f) * 0.6f + tone * Maths::exp(d / -0.05f) * 0.5f) * 0.35f;
        }
    }

    if (const std::optional<float> th = last_hit_time(Voice::hat, t)) {
        const float d = t - *th;
        if (open.hat || !(d > 0.15f)) {
            v.hat = Maths::exp(d / -0.025f) * noise(m, 0xA17BC9C3) * 0.08f;
        }
    }

    if (const std::optional<float> tc = last_hit_time(Voice::stab, t)) {
        const float d = t - *tc;
        if (open.stab || !(d > 0.4f)) {
            float e = 0.0f;
            if (d < 0.0f) {
                e = 0.0f;
            } else if (d < 0.03f) {
                e = d / 0.03f;
            } else {
                e = Maths::exp((d - 0.03f) / -0.12f);
            }
            e = std::min(1.0f, e);
            const float chord = (stab_partial<Maths>(t, 110.0f) + stab_partial<Maths>(t, 130.81f)) +
                                stab_partial<Maths>(t, 164.81f);
            const float level = 0.03f + 0.05f * s.wave8;
            v.stab = level * (e * chord);
        }
    }

    if (tk) {
        const float d = t - *tk;
        if (open.bass || !(d > 0.5f)) {
            const float bar = std::max(0.0f, std::floor(*tk / 1.7142857f));
            const float notes[3] = {110.0f, 82.41f, 98.0f};
            const float f = notes[static_cast<std::uint64_t>(bar) % 3];
            const float e =
                d < 0.01f ? std::clamp(d / 0.01f, 0.0f, 1.0f) : Maths::exp((d - 0.01f) * -4.0f);
            v.bass = (Maths::sin(t * 5.0f * f * TWO_PI) * 0.15f +
                      (Maths::sin(t * 3.0f * f * TWO_PI) * 0.4f + Maths::sin(t * f * TWO_PI))) *
                     e * 0.18f;
        }
    }

    v.drone = Maths::sin(t * 55.0f * TWO_PI) * (s.wave2 * 0.45f + 0.12f);

    const float gains[6] = {0.5f, 0.85f, 1.0f, 0.6f, 1.0f, 0.7f};
    const float fade_in = std::min(1.0f, t / 1.5f);
    const float fade_out = std::min(1.0f, std::max(0.0f, (92.57143f - t) * 0.5f));
    const float fade = fade_in * fade_out;
    const float sum = ((((v.drone + v.kick) + v.snare) + v.hat) + v.stab) + v.bass;
    r.value = Maths::tanh(sum * (fade * gains[s.section]));
    return r;
}

// The whole track, sample by sample.
template <typename Maths>
Track render_track_literally() {
    Track track(TRACK_SAMPLES);
    for (std::size_t i = 0; i < TRACK_SAMPLES; ++i)
        track[i] = literal_sample<Maths>(i).value;
    return track;
}

} // namespace termdemo::test
