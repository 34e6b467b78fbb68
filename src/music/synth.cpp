#include "music/synth.hpp"

#include "core/exact_math.hpp"
#include "core/exact_math_batch.hpp"
#include "core/numeric.hpp"
#include "music/score.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>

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

// The samples of one block: consecutive samples within one step, at most BLOCK of them.
constexpr std::size_t BLOCK = 256;
using Samples = std::array<float, BLOCK>;

struct Block {
    std::size_t count = 0;
    Samples t{};                          // each sample's time
    std::array<std::uint32_t, BLOCK> m{}; // each sample's noise index
};

// out[i] = sin(out[i]) or exp(out[i]) over the block, in place.
void sine(Samples& v, std::size_t count) {
    exact_sin_batch(v.data(), v.data(), count);
}
void expo(Samples& v, std::size_t count) {
    exact_exp_batch(v.data(), v.data(), count);
}

// Whether a gated voice is silent for the whole block: its age only grows within a step.
bool gated_throughout(const Block& b, float hit, float gate) {
    return b.t[0] - hit > gate;
}

// Adds 0 for every sample: what a silent voice contributes.
void add_silence(const Block& b, Samples& sum) {
    for (std::size_t i = 0; i < b.count; ++i)
        sum[i] += 0.0f;
}

// A sine swept from 120 Hz down to 45 Hz; it rings until the next kick. The phase is the
// current frequency times the age.
void add_kick(const Block& b, std::optional<float> hit, Samples& sum) {
    if (!hit) return add_silence(b, sum);
    Samples sweep, decay, phase;
    for (std::size_t i = 0; i < b.count; ++i) {
        const float d = b.t[i] - *hit;
        sweep[i] = d / -0.03f;
        decay[i] = d / -0.12f;
    }
    expo(sweep, b.count);
    expo(decay, b.count);
    for (std::size_t i = 0; i < b.count; ++i) {
        const float d = b.t[i] - *hit;
        const float f = sweep[i] * 75.0f + 45.0f;
        phase[i] = f * d * TWO_PI;
    }
    sine(phase, b.count);
    for (std::size_t i = 0; i < b.count; ++i)
        sum[i] += phase[i] * decay[i] * 0.55f;
}

// Filtered noise over a 140 Hz tone, each with its own decay.
void add_snare(const Block& b, std::optional<float> hit, Samples& sum) {
    if (!hit || gated_throughout(b, *hit, SNARE_GATE)) return add_silence(b, sum);
    Samples tone, noise_decay, tone_decay;
    for (std::size_t i = 0; i < b.count; ++i) {
        const float d = b.t[i] - *hit;
        tone[i] = d * 140.0f * TWO_PI;
        noise_decay[i] = d / -0.09f;
        tone_decay[i] = d / -0.05f;
    }
    sine(tone, b.count);
    expo(noise_decay, b.count);
    expo(tone_decay, b.count);
    for (std::size_t i = 0; i < b.count; ++i) {
        const float d = b.t[i] - *hit;
        float v = 0.0f;
        if (!(d > SNARE_GATE)) {
            const float n = noise4(b.m[i], SNARE_SEED);
            v = (n * noise_decay[i] * 0.6f + tone[i] * tone_decay[i] * 0.5f) * 0.35f;
        }
        sum[i] += v;
    }
}

// A short burst of filtered noise.
void add_hat(const Block& b, std::optional<float> hit, Samples& sum) {
    if (!hit || gated_throughout(b, *hit, HAT_GATE)) return add_silence(b, sum);
    Samples decay;
    for (std::size_t i = 0; i < b.count; ++i)
        decay[i] = (b.t[i] - *hit) / -0.025f;
    expo(decay, b.count);
    for (std::size_t i = 0; i < b.count; ++i) {
        const float d = b.t[i] - *hit;
        sum[i] += d > HAT_GATE ? 0.0f : decay[i] * noise4(b.m[i], HAT_SEED) * 0.08f;
    }
}

// One note of the chord and its detuned partner, on the absolute time, added to chord.
void add_chord_note(const Block& b, float f, Samples& chord, bool first) {
    Samples low, high;
    for (std::size_t i = 0; i < b.count; ++i) {
        low[i] = b.t[i] * f * TWO_PI;
        high[i] = b.t[i] * f * STAB_DETUNE * TWO_PI;
    }
    sine(low, b.count);
    sine(high, b.count);
    for (std::size_t i = 0; i < b.count; ++i) {
        const float note = (low[i] + high[i]) * 0.5f;
        chord[i] = first ? note : chord[i] + note;
    }
}

// The A minor chord with a 0.03 s linear attack and a 0.12 s decay, louder with wave8.
void add_stab(const Block& b, std::optional<float> hit, std::uint8_t section, Samples& sum) {
    if (!hit || gated_throughout(b, *hit, STAB_GATE)) return add_silence(b, sum);
    Samples decay, chord, wave8;
    for (std::size_t i = 0; i < b.count; ++i)
        decay[i] = (b.t[i] - *hit - 0.03f) / -0.12f;
    expo(decay, b.count);
    add_chord_note(b, 110.0f, chord, true);
    add_chord_note(b, 130.81f, chord, false);
    add_chord_note(b, 164.81f, chord, false);
    wave8_block(b.t.data(), b.count, section, wave8.data());
    for (std::size_t i = 0; i < b.count; ++i) {
        const float d = b.t[i] - *hit;
        float v = 0.0f;
        if (!(d > STAB_GATE)) {
            float e = 0.0f;
            if (d < 0.0f) {
                e = 0.0f;
            } else if (d < 0.03f) {
                e = d / 0.03f;
            } else {
                e = decay[i];
            }
            e = min_f(1.0f, e);
            const float level = 0.03f + 0.05f * wave8[i];
            v = level * (e * chord[i]);
        }
        sum[i] += v;
    }
}

// Harmonics 1, 3 and 5 of the bar's note, following the kick with a 0.01 s attack.
void add_bass(const Block& b, std::optional<float> kick_hit, float note, Samples& sum) {
    if (!kick_hit || gated_throughout(b, *kick_hit, BASS_GATE)) return add_silence(b, sum);
    Samples fifth, third, first, decay;
    for (std::size_t i = 0; i < b.count; ++i) {
        const float t = b.t[i];
        fifth[i] = t * 5.0f * note * TWO_PI;
        third[i] = t * 3.0f * note * TWO_PI;
        first[i] = t * note * TWO_PI;
        decay[i] = (t - *kick_hit - 0.01f) * -4.0f;
    }
    sine(fifth, b.count);
    sine(third, b.count);
    sine(first, b.count);
    expo(decay, b.count);
    for (std::size_t i = 0; i < b.count; ++i) {
        const float d = b.t[i] - *kick_hit;
        float v = 0.0f;
        if (!(d > BASS_GATE)) {
            const float e = d < 0.01f ? clamp(d / 0.01f, 0.0f, 1.0f) : decay[i];
            v = (fifth[i] * 0.15f + (third[i] * 0.4f + first[i])) * e * 0.18f;
        }
        sum[i] += v;
    }
}

// A 55 Hz sine under everything, swelling with wave2: the block's first voice.
void drone(const Block& b, std::uint8_t section, Samples& sum) {
    Samples wave2;
    for (std::size_t i = 0; i < b.count; ++i)
        sum[i] = b.t[i] * 55.0f * TWO_PI;
    sine(sum, b.count);
    wave2_block(b.t.data(), b.count, section, wave2.data());
    for (std::size_t i = 0; i < b.count; ++i)
        sum[i] = sum[i] * (wave2[i] * 0.45f + 0.12f);
}

// Mixes the voices of one block, in the order drone, kick, snare, hat, stab, bass, then fades
// and saturates them.
void render_block(const Block& b, const StepState& step, float* out) {
    Samples sum;
    drone(b, step.section, sum);
    add_kick(b, step.kick, sum);
    add_snare(b, step.snare, sum);
    add_hat(b, step.hat, sum);
    add_stab(b, step.stab, step.section, sum);
    add_bass(b, step.kick, step.bass_note, sum);
    for (std::size_t i = 0; i < b.count; ++i) {
        const float t = b.t[i];
        const float fade_in = min_f(1.0f, t / FADE_IN_SECONDS);
        const float fade_out = min_f(1.0f, max_f(0.0f, (TRACK_END - t) * 0.5f));
        const float fade = fade_in * fade_out;
        out[i] = exact_tanh(sum[i] * (fade * SECTION_GAIN[step.section]));
    }
}

// Renders samples [begin, end) into out[0 .. end - begin), block by block.
void render_range(std::size_t begin, std::size_t end, float* out) {
    StepState step;
    std::size_t i = begin;
    while (i < end) {
        Block b;
        const float t0 = static_cast<float>(i) * SAMPLE_PERIOD;
        // step_at(t) is the last step that starts at or before t, so it only needs asking
        // when t reaches the next start.
        if (t0 >= step.next_start) step = step_state(step_at(t0));
        while (b.count < BLOCK && i + b.count < end) {
            const float t = static_cast<float>(i + b.count) * SAMPLE_PERIOD;
            if (t >= step.next_start) break;
            b.t[b.count] = t;
            b.m[b.count] = noise_index(t);
            ++b.count;
        }
        render_block(b, step, out + (i - begin));
        i += b.count;
    }
}

// Renders the track's chunks in turn, taking the next one not yet taken, until none is left.
void render_chunks(std::atomic<std::size_t>& next_chunk, float* out) {
    constexpr std::size_t CHUNK = 1 << 16;
    for (;;) {
        const std::size_t begin = next_chunk.fetch_add(1) * CHUNK;
        if (begin >= TRACK_SAMPLES) return;
        render_range(begin, std::min(begin + CHUNK, TRACK_SAMPLES), out + begin);
    }
}

} // namespace

void render_samples(std::size_t first, std::span<float> out) {
    render_range(first, first + out.size(), out.data());
}

// A sample depends only on its index, so the track renders in chunks on two threads, each
// taking the next chunk as it finishes one (the song grows denser towards its end), and the
// result is the same to the bit as rendering it in order.
SharedTrack render_track() {
    auto track = std::make_shared<Track>(TRACK_SAMPLES);
    float* out = track->data();
    std::atomic<std::size_t> next_chunk{0};
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
    try {
        std::thread second([&next_chunk, out] { render_chunks(next_chunk, out); });
        render_chunks(next_chunk, out);
        second.join();
        return track;
    } catch (const std::system_error&) {
        // No second thread: render it all here.
    }
#endif
    render_chunks(next_chunk, out);
    return track;
}

} // namespace termdemo
