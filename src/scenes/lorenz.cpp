#include "scenes/lorenz.hpp"

namespace termdemo {

void draw(LorenzState& /*state*/, CellBuffer& /*buffer*/, const SyncValues& /*sync*/, float /*t*/) {}

} // namespace termdemo
