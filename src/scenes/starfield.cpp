#include "scenes/starfield.hpp"

namespace termdemo {

void draw(StarfieldState& /*state*/, CellBuffer& /*buffer*/, const SyncValues& /*sync*/, float /*t*/) {}

} // namespace termdemo
