#include "scenes/snake.hpp"

namespace termdemo {

void draw(SnakeScene& /*state*/, CellBuffer& /*buffer*/, const SyncValues& /*sync*/, float /*t*/) {}

} // namespace termdemo
