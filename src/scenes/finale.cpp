#include "scenes/finale.hpp"

namespace termdemo {

void draw(FinaleState& /*state*/, CellBuffer& /*buffer*/, const SyncValues& /*sync*/, float /*t*/) {}

} // namespace termdemo
