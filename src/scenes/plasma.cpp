#include "scenes/plasma.hpp"

namespace termdemo {

void draw(PlasmaState& /*state*/, CellBuffer& /*buffer*/, const SyncValues& /*sync*/, float /*t*/) {}

} // namespace termdemo
