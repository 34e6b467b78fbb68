/*
 * Starts termdemo in a pseudo-terminal, with the no-sound variables added after the caller's own
 * extra environment entries.
 */
#include "support/quiet_demo.hpp"

#include "support/sound_file_device.hpp"

#include <utility>

namespace termdemo::test {

PtyProcess start_demo(PtyOptions options) {
    for (std::string& variable : no_sound_environment())
        options.environment.push_back(std::move(variable));
    return PtyProcess::run({TERMDEMO_BINARY}, options);
}

} // namespace termdemo::test
