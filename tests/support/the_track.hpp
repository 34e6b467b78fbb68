// The song's track, rendered once for the whole test program.
#pragma once

#include "music/synth.hpp"

namespace termdemo::test {

[[nodiscard]] const Track& the_track();

} // namespace termdemo::test
