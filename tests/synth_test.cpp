#include "core/exact_math.hpp"
#include "music/score.hpp"
#include "music/synth.hpp"
#include "support/literal_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace termdemo {
namespace {

using test::ALL_GATES_OPEN;
using test::OpenGates;
using test::Voices;
using ReferenceSample = test::LiteralSample;

ReferenceSample reference_sample(std::size_t i, OpenGates open = {}) {
    return test::literal_sample<test::ExactMaths>(i, open);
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

// A slice rendered alone starts without the steps before it; each of its samples must still
// be the whole track's.
TEST(Synth, SlicesRenderedApartEqualTheTrack) {
    const struct {
        std::size_t first;
        std::size_t count;
    } slices[] = {
        {0, 5000},                        // the start
        {FIRST_BEAT_SAMPLE - 1, 3},       // across the first kick's step start
        {FIRST_BEAT_SAMPLE, 2000},        // on a step start
        {FIRST_BEAT_SAMPLE + 2362, 4800}, // inside a step, into the next
        {1058400 - 7, 20},                // across the section at 24 s
        {TRACK_SAMPLES / 2 + 1, 44100},   // a second from the middle
        {TRACK_SAMPLES - 9, 9},           // the last samples
    };
    for (const auto& [first, count] : slices) {
        std::vector<float> samples(count);
        render_samples(first, samples);
        EXPECT_EQ(std::memcmp(samples.data(), &rendered()[first], count * sizeof(float)), 0)
            << "samples from " << first;
    }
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
        const ReferenceSample r = reference_sample(i, ALL_GATES_OPEN);
        ASSERT_EQ(r.sync.section, 0) << i;
        const Voices& v = r.voices;
        ASSERT_TRUE(v.kick == 0.0f && v.snare == 0.0f && v.hat == 0.0f && v.stab == 0.0f &&
                    v.bass == 0.0f)
            << "a pattern voice sounds at sample " << i;
        const float fade = std::min(1.0f, r.t / 1.5f);
        ASSERT_EQ(track[i], exact_tanh(v.drone * (fade * 0.5f))) << i;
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
    EXPECT_NE(rendered()[FIRST_BEAT_SAMPLE], exact_tanh(first.voices.drone * 0.85f));
}

// A gated voice falls silent on the first sample past its gate, though its envelope has not
// decayed to zero there; the rendered track has the sample without it.
TEST(Synth, GatesCutVoicesOffAtOnce) {
    struct Case {
        const char* voice;
        float Voices::*member;
        OpenGates open;        // this voice's gate left open
        std::int64_t hit_step; // a hit whose next hit comes after the gate
        float gate;
    };
    const Case cases[] = {
        {"snare", &Voices::snare, {.snare = true}, 140, 0.5f}, // bar 8, step 12
        {"hat", &Voices::hat, {.hat = true}, 64, 0.15f},       // bar 4, quarter-note hats
        {"stab", &Voices::stab, {.stab = true}, 134, 0.4f},    // bar 8, step 6
        {"bass", &Voices::bass, {.bass = true}, 64, 0.5f},     // follows the kick of bar 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        const float hit = step_time(c.hit_step);
        auto i = static_cast<std::size_t>(std::ceil(hit * 44100.0f));
        while (reference_sample(i + 1).t - hit <= c.gate)
            ++i;
        const ReferenceSample last = reference_sample(i);
        const ReferenceSample past = reference_sample(i + 1);
        const ReferenceSample past_open = reference_sample(i + 1, c.open);
        EXPECT_NE(last.voices.*c.member, 0.0f) << "silent before its gate";
        EXPECT_EQ(past.voices.*c.member, 0.0f) << "heard past its gate";
        ASSERT_NE(past_open.voices.*c.member, 0.0f) << "its envelope had already decayed";
        ASSERT_NE(past_open.value, past.value) << "the cut makes no difference to the sample";

        // The synthesiser: the voice in the last sample before the gate, not in the first past.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rendered()[i]),
                  std::bit_cast<std::uint32_t>(last.value));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rendered()[i + 1]),
                  std::bit_cast<std::uint32_t>(past.value))
            << "rendered " << rendered()[i + 1] << ", with the voice past its gate "
            << past_open.value << ", without it " << past.value;
    }
}

} // namespace
} // namespace termdemo
