#include "music/score.hpp"
#include "music/synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace termdemo {
namespace {

// The track evaluated sample by sample, literally from the score's formulas: every voice
// asks the song clock for its last hit at the sample's time, the sync values are computed
// whole, and nothing is carried from one sample to the next.
struct Voices {
    float drone = 0.0f;
    float kick = 0.0f;
    float snare = 0.0f;
    float hat = 0.0f;
    float stab = 0.0f;
    float bass = 0.0f;
};

struct ReferenceSample {
    float t = 0.0f;
    SyncValues sync;
    Voices voices;
    float value = 0.0f;
};

constexpr float TWO_PI = 6.2831855f;

float hash(std::uint32_t k, std::uint32_t seed) {
    const std::uint32_t x = (k ^ seed) * 0x9E3779B1U;
    return static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
}

float noise(std::uint32_t m, std::uint32_t seed) {
    const std::uint32_t m1 = m < 1 ? 0 : m - 1;
    const std::uint32_t m2 = m < 2 ? 0 : m - 2;
    const std::uint32_t m3 = m < 3 ? 0 : m - 3;
    return (((hash(m, seed) + hash(m1, seed)) + hash(m2, seed)) + hash(m3, seed)) * 0.25f;
}

float stab_partial(float t, float f) {
    return (std::sin(t * f * TWO_PI) + std::sin(t * f * 1.003f * TWO_PI)) * 0.5f;
}

// `gated` = false lets the snare, hat, stab and bass sound past their gates, to show what
// the gates cut off.
ReferenceSample reference_sample(std::size_t i, bool gated = true) {
    ReferenceSample r;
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
        const float f = std::exp(d / -0.03f) * 75.0f + 45.0f;
        const float a = std::exp(d / -0.12f);
        v.kick = std::sin(f * d * TWO_PI) * a * 0.55f;
    }

    if (const std::optional<float> ts = last_hit_time(Voice::snare, t)) {
        const float d = t - *ts;
        if (!(gated && d > 0.5f)) {
            const float tone = std::sin(d * 140.0f * TWO_PI);
            const float n = noise(m, 0x5C5AE9F1);
            v.snare =
                (n * std::exp(d / -0.09f) * 0.6f + tone * std::exp(d / -0.05f) * 0.5f) * 0.35f;
        }
    }

    if (const std::optional<float> th = last_hit_time(Voice::hat, t)) {
        const float d = t - *th;
        if (!(gated && d > 0.15f)) v.hat = std::exp(d / -0.025f) * noise(m, 0xA17BC9C3) * 0.08f;
    }

    if (const std::optional<float> tc = last_hit_time(Voice::stab, t)) {
        const float d = t - *tc;
        if (!(gated && d > 0.4f)) {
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
            const float level = 0.03f + 0.05f * s.wave8;
            v.stab = level * (e * chord);
        }
    }

    if (tk) {
        const float d = t - *tk;
        if (!(gated && d > 0.5f)) {
            const float bar = std::max(0.0f, std::floor(*tk / 1.7142857f));
            const float notes[3] = {110.0f, 82.41f, 98.0f};
            const float f = notes[static_cast<std::uint64_t>(bar) % 3];
            const float e =
                d < 0.01f ? std::clamp(d / 0.01f, 0.0f, 1.0f) : std::exp((d - 0.01f) * -4.0f);
            v.bass = (std::sin(t * 5.0f * f * TWO_PI) * 0.15f +
                      (std::sin(t * 3.0f * f * TWO_PI) * 0.4f + std::sin(t * f * TWO_PI))) *
                     e * 0.18f;
        }
    }

    v.drone = std::sin(t * 55.0f * TWO_PI) * (s.wave2 * 0.45f + 0.12f);

    const float gains[6] = {0.5f, 0.85f, 1.0f, 0.6f, 1.0f, 0.7f};
    const float fade_in = std::min(1.0f, t / 1.5f);
    const float fade_out = std::min(1.0f, std::max(0.0f, (92.57143f - t) * 0.5f));
    const float fade = fade_in * fade_out;
    const float sum = ((((v.drone + v.kick) + v.snare) + v.hat) + v.stab) + v.bass;
    r.value = std::tanh(sum * (fade * gains[s.section]));
    return r;
}

const Track& rendered() {
    static const SharedTrack track = render_track();
    return *track;
}

constexpr std::size_t FIRST_BEAT_SAMPLE = 302400; // t = 6.857143, step 64

TEST(Synth, TrackIsOneBufferOfTheSongsLength) {
    const Track& track = rendered();
    EXPECT_EQ(track.size(), TRACK_SAMPLES);
    EXPECT_EQ(track.capacity(), TRACK_SAMPLES);
}

// The fast render finds the hits, the section and the bass note once per step and skips
// gated voices; every sample must still be exactly the formulas' value.
TEST(Synth, EverySampleEqualsTheFormulas) {
    const Track& track = rendered();
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < TRACK_SAMPLES; ++i) {
        const float expected = reference_sample(i).value;
        if (std::bit_cast<std::uint32_t>(track[i]) != std::bit_cast<std::uint32_t>(expected)) {
            if (++mismatches <= 10) {
                ADD_FAILURE() << "sample " << i << ": rendered " << track[i] << ", formulas "
                              << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0U);
}

TEST(Synth, RenderingTwiceGivesTheSameSamples) {
    const SharedTrack again = render_track();
    ASSERT_EQ(again->size(), rendered().size());
    EXPECT_EQ(std::memcmp(again->data(), rendered().data(), again->size() * sizeof(float)), 0);
}

// An anchor that does not come from the formulas above: the FNV-1a digest of the track's
// bytes, as the released programs rendered and played it. Any change of a single bit of any
// sample, on any machine or C library, shows here.
TEST(Synth, TrackBytesMatchTheReleasedDigest) {
    const Track& track = rendered();
    std::uint64_t digest = 0xcbf29ce484222325U;
    for (const float sample : track) {
        const auto bits = std::bit_cast<std::uint32_t>(sample);
        for (int shift = 0; shift < 32; shift += 8) {
            digest ^= (bits >> shift) & 0xffU;
            digest *= 0x100000001b3U;
        }
    }
    EXPECT_EQ(digest, 0xa291831324bbd5dbU);
}

TEST(Synth, StartsAtZeroAndEndsInSilence) {
    const Track& track = rendered();
    EXPECT_EQ(std::bit_cast<std::uint32_t>(track.front()), 0U); // +0, not -0
    // The last sample lies 1.1e-5 of the fade from its end.
    EXPECT_LT(std::abs(track.back()), 2e-5f);
    EXPECT_FLOAT_EQ(reference_sample(TRACK_SAMPLES - 1).t, 92.571404f);
}

// The first four bars hold the drone alone, at the section's gain of 0.5.
TEST(Synth, FirstSectionIsTheDroneAlone) {
    const Track& track = rendered();
    for (std::size_t i = 0; i < FIRST_BEAT_SAMPLE; ++i) {
        const ReferenceSample r = reference_sample(i, false);
        ASSERT_EQ(r.sync.section, 0) << i;
        const Voices& v = r.voices;
        ASSERT_TRUE(v.kick == 0.0f && v.snare == 0.0f && v.hat == 0.0f && v.stab == 0.0f &&
                    v.bass == 0.0f)
            << "a pattern voice sounds at sample " << i;
        const float fade = std::min(1.0f, r.t / 1.5f);
        ASSERT_EQ(track[i], std::tanh(v.drone * (fade * 0.5f))) << i;
    }
}

// Sample 302,400 starts step 64: the kick and the hat hit there for the first time. The
// kick's phase is 0 at its hit, so it is heard from the next sample on.
TEST(Synth, KickAndHatEnterAtTheFirstBeatOfBarFour) {
    const ReferenceSample before = reference_sample(FIRST_BEAT_SAMPLE - 1);
    const ReferenceSample first = reference_sample(FIRST_BEAT_SAMPLE);
    EXPECT_EQ(before.sync.section, 0);
    EXPECT_EQ(first.sync.section, 1);
    EXPECT_EQ(first.t, step_time(64));
    EXPECT_EQ(first.voices.kick, 0.0f);
    EXPECT_NE(first.voices.hat, 0.0f);
    EXPECT_NE(reference_sample(FIRST_BEAT_SAMPLE + 1).voices.kick, 0.0f);
    // The hat is in the rendered mix at once.
    EXPECT_NE(rendered()[FIRST_BEAT_SAMPLE], std::tanh(first.voices.drone * 0.85f));
}

// A gated voice falls silent on the first sample past its gate, though its envelope has not
// decayed to zero there.
TEST(Synth, GatesCutVoicesOffAtOnce) {
    struct Case {
        const char* voice;
        float Voices::*member;
        std::int64_t hit_step; // a hit whose next hit comes after the gate
        float gate;
    };
    const Case cases[] = {
        {"snare", &Voices::snare, 140, 0.5f}, // bar 8, step 12
        {"hat", &Voices::hat, 64, 0.15f},     // bar 4, quarter-note hats
        {"stab", &Voices::stab, 134, 0.4f},   // bar 8, step 6
        {"bass", &Voices::bass, 64, 0.5f},    // follows the kick of bar 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        const float hit = step_time(c.hit_step);
        auto i = static_cast<std::size_t>(std::ceil(hit * 44100.0f));
        while (reference_sample(i + 1).t - hit <= c.gate)
            ++i;
        EXPECT_NE(reference_sample(i).voices.*c.member, 0.0f) << "silent before its gate";
        EXPECT_EQ(reference_sample(i + 1).voices.*c.member, 0.0f) << "heard past its gate";
        EXPECT_NE(reference_sample(i + 1, false).voices.*c.member, 0.0f)
            << "its envelope had already decayed";
    }
}

} // namespace
} // namespace termdemo
