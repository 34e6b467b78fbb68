// The opening scene: 320 stars fly at the viewer, breathing with the beat.
#pragma once

#include "core/numeric.hpp"
#include "engine/buffer.hpp"
#include "music/score.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace termdemo {

inline constexpr std::size_t STAR_COUNT = 320;
inline constexpr std::uint64_t STARFIELD_SEED = 1470427617; // 0x57a4f1e1

// The near limit of a star's depth: a star that reaches it is reborn at the far plane.
inline constexpr float STAR_NEAR_Z = 0.08f;

// A star in the plane [-1, 1) x [-1, 1); z is its depth, 1 far and small near.
struct Star {
    float x = 0.0f;
    float y = 0.0f;
    float z = 1.0f;
};

// The scene's state, kept for the whole run. Default construction gives the field the run
// starts with: 320 stars drawn from the generator seeded with STARFIELD_SEED.
struct StarfieldState {
    StarfieldState();

    std::optional<float> last_time; // demo time of the previous frame drawn
    std::array<Star, STAR_COUNT> stars;
    WyRand rng;
};

// Moves the stars by the time since the previous frame and draws them far to near.
void draw(StarfieldState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
