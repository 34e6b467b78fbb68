// The fourth scene: three Lorenz attractor trails over a radial glow.
#pragma once

#include "engine/buffer.hpp"
#include "music/score.hpp"

#include <array>
#include <cstddef>

namespace termdemo {

inline constexpr std::size_t LORENZ_TRAIL_LENGTH = 600;
inline constexpr std::size_t LORENZ_ATTRACTORS = 3;
inline constexpr int LORENZ_PRE_RUN_STEPS = 1800;
inline constexpr int LORENZ_STEPS_PER_FRAME = 8;

struct LorenzPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// One Lorenz system (sigma 10, beta 8/3, time step 0.005) with the trail of its last
// 600 positions.
struct Attractor {
    std::array<LorenzPoint, LORENZ_TRAIL_LENGTH> trail{};
    std::size_t head = 0; // the next slot to write, which also holds the oldest point
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rho = 0.0f;
    float brightness = 0.0f;

    Attractor(LorenzPoint start, float rho, float brightness);

    // One explicit Euler step; the new position also goes into the trail.
    void step();

    // The i-th point of the trail, 0 being the oldest.
    [[nodiscard]] const LorenzPoint& trail_point(std::size_t i) const {
        return trail[(head + i) % LORENZ_TRAIL_LENGTH];
    }
};

// The scene's state, kept for the whole run. Built with the three systems already run for
// 1800 steps, so the trails are full and the transient is gone.
struct LorenzState {
    std::array<Attractor, LORENZ_ATTRACTORS> attractors;

    LorenzState();
};

// Draws one frame of the scene for demo time t.
void draw(LorenzState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
