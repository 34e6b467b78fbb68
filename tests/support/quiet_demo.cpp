#include "support/quiet_demo.hpp"

#include "support/sound_file_device.hpp"

namespace termdemo::test {

PtyProcess start_demo(PtyOptions options) {
    options.environment.push_back(no_sound_home());
    return PtyProcess::run({TERMDEMO_BINARY}, options);
}

} // namespace termdemo::test
