#include "scenes/spike_ball.hpp"

namespace termdemo {

void draw(SpikeBallState& /*state*/, CellBuffer& /*buffer*/, const SyncValues& /*sync*/, float /*t*/) {}

} // namespace termdemo
