// termdemo in a pseudo-terminal without sound, whatever the machine's sound setup: its
// default device names a card that does not exist, so it runs visual-only.
#pragma once

#include "support/pty_harness.hpp"

namespace termdemo::test {

[[nodiscard]] PtyProcess start_demo(PtyOptions options = {});

} // namespace termdemo::test
