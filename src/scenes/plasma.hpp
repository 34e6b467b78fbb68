// The second scene: a beat-scaled plasma with a blocky glyph texture.
#pragma once

#include "engine/buffer.hpp"
#include "music/score.hpp"

#include <optional>
#include <vector>

namespace termdemo {

// The scene's state, kept for the whole run.
struct PlasmaState {
    std::optional<float> last_time; // demo time of the previous frame drawn
    float scale = 1.0f;             // spatial-frequency multiplier, follows the beat pulse

    // The field's terms that depend only on the pixel row, only on the column or only on
    // their sum, evaluated once per frame. Kept between frames so that a frame at an
    // unchanged size allocates nothing.
    struct Terms {
        std::vector<float> by_row;
        std::vector<float> by_column;
        std::vector<float> by_diagonal; // indexed by column + pixel row
    } terms;
};

// Advances the beat-smoothed scale and fills every cell with the plasma field.
void draw(PlasmaState& state, CellBuffer& buffer, const SyncValues& sync, float t);

} // namespace termdemo
