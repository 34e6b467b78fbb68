/*
 * Renders the track one sample at a time, straight from the score. Each sample asks the score for
 * each voice's last hit before its time and shapes that voice by the time since the hit. It adds a
 * drone scaled by the sync values and soft-limits the sum with tanh. The kick's lookup also drives
 * the bass, and no state carries from one sample to the next.
 */
#include "literal_track.hpp"

#include "music/score.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace termdemo {

namespace {

constexpr float TWO_PI = 6.2831855f;

float hash(std::uint32_t k, std::uint32_t seed) {
    const std::uint32_t x = (k ^ seed) * 0x9E3779B1U;
    return static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
}

// Averages the hash of m and of the three indices before it, clamped at zero so the first samples
// reuse index 0: for m = 1, all three earlier indices are 0.
float noise(std::uint32_t m, std::uint32_t seed) {
    const std::uint32_t m1 = m < 1 ? 0 : m - 1;
    const std::uint32_t m2 = m < 2 ? 0 : m - 2;
    const std::uint32_t m3 = m < 3 ? 0 : m - 3;
    return (((hash(m, seed) + hash(m1, seed)) + hash(m2, seed)) + hash(m3, seed)) * 0.25f;
}

float stab_partial(float t, float f) {
    return (std::sin(t * f * TWO_PI) + std::sin(t * f * 1.003f * TWO_PI)) * 0.5f;
}

float sample(std::size_t i) {
    const float t = static_cast<float>(i) * 2.2675737e-05f;
    const double scaled = std::clamp(static_cast<double>(t) * 44100.0, 0.0, 4294967295.0);
    // The sample index, rebuilt from t and clamped into the 32-bit range, seeds the noise of the
    // snare and the hat.
    const auto m = static_cast<std::uint32_t>(scaled);
    const SyncValues s = sync_values(t);
    float kick = 0.0f, snare = 0.0f, hat = 0.0f, stab = 0.0f, bass = 0.0f;

    const std::optional<float> tk = last_hit_time(Voice::kick, t);
    if (tk) {
        const float d = t - *tk;
        // The pitch sweeps down as the hit ages: 120 at the hit itself (exp of 0 is 1, times 75,
        // plus 45), settling towards 45.
        const float f = std::exp(d / -0.03f) * 75.0f + 45.0f;
        kick = std::sin(f * d * TWO_PI) * std::exp(d / -0.12f) * 0.55f;
    }
    if (const std::optional<float> ts = last_hit_time(Voice::snare, t)) {
        const float d = t - *ts;
        if (!(d > 0.5f)) {
            const float tone = std::sin(d * 140.0f * TWO_PI);
            snare = (noise(m, 0x5C5AE9F1) * std::exp(d / -0.09f) * 0.6f +
                     tone * std::exp(d / -0.05f) * 0.5f) *
                    0.35f;
        }
    }
    if (const std::optional<float> th = last_hit_time(Voice::hat, t)) {
        const float d = t - *th;
        if (!(d > 0.15f)) hat = std::exp(d / -0.025f) * noise(m, 0xA17BC9C3) * 0.08f;
    }
    if (const std::optional<float> tc = last_hit_time(Voice::stab, t)) {
        const float d = t - *tc;
        if (!(d > 0.4f)) {
            float e = 0.0f;
            if (d < 0.0f) {
                e = 0.0f;
            } else if (d < 0.03f) {
                e = d / 0.03f;
            } else {
                e = std::exp((d - 0.03f) / -0.12f);
            }
            e = std::min(1.0f, e);
            const float chord =
                (stab_partial(t, 110.0f) + stab_partial(t, 130.81f)) + stab_partial(t, 164.81f);
            stab = (0.03f + 0.05f * s.wave8) * (e * chord);
        }
    }
    if (tk) {
        const float d = t - *tk;
        if (!(d > 0.5f)) {
            // The note follows the bar of the last kick: a hit at 3.5 s gives bar 2 and so the
            // note 98.
            const float bar = std::max(0.0f, std::floor(*tk / 1.7142857f));
            const float notes[3] = {110.0f, 82.41f, 98.0f};
            const float f = notes[static_cast<std::uint64_t>(bar) % 3];
            const float e =
                d < 0.01f ? std::clamp(d / 0.01f, 0.0f, 1.0f) : std::exp((d - 0.01f) * -4.0f);
            bass = (std::sin(t * 5.0f * f * TWO_PI) * 0.15f +
                    (std::sin(t * 3.0f * f * TWO_PI) * 0.4f + std::sin(t * f * TWO_PI))) *
                   e * 0.18f;
        }
    }
    const float drone = std::sin(t * 55.0f * TWO_PI) * (s.wave2 * 0.45f + 0.12f);

    const float gains[6] = {0.5f, 0.85f, 1.0f, 0.6f, 1.0f, 0.7f};
    const float fade_in = std::min(1.0f, t / 1.5f);
    // Full until 2 s before 92.57143, then falls linearly to zero there and stays at zero after.
    const float fade_out = std::min(1.0f, std::max(0.0f, (92.57143f - t) * 0.5f));
    const float sum = ((((drone + kick) + snare) + hat) + stab) + bass;
    return std::tanh(sum * ((fade_in * fade_out) * gains[s.section]));
}

} // namespace

Track render_track_literally() {
    Track track(TRACK_SAMPLES);
    for (std::size_t i = 0; i < TRACK_SAMPLES; ++i)
        track[i] = sample(i);
    return track;
}

} // namespace termdemo
