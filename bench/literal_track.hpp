// The track rendered the slow, literal way, as the measure the fast render is compared with:
// sample by sample from the score's formulas, each sine, exponential and tanh one call to the
// C library, every voice asking the score for its last hit at every sample.
#pragma once

#include "music/synth.hpp"

namespace termdemo {

[[nodiscard]] Track render_track_literally();

} // namespace termdemo
