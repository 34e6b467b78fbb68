#include "scenes/tunnel.hpp"

namespace termdemo {

void draw(TunnelState& /*state*/, CellBuffer& /*buffer*/, const SyncValues& /*sync*/, float /*t*/) {}

} // namespace termdemo
