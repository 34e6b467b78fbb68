// The byte strings the terminal session writes, as the tests look for them in what a
// program wrote to its terminal.
#pragma once

#include "core/synchronized_output.hpp"
#include "platform/terminal.hpp"

#include <string>

namespace termdemo::test {

// Taking the terminal, at the start and again after a stop.
inline const std::string ENTER_BYTES =
    std::string(ENTER_ALTERNATE_SCREEN) + std::string(HIDE_CURSOR) + std::string(CLEAR_SCREEN);
// Giving it back at a normal end.
inline const std::string RESTORE_BYTES =
    std::string(CLEAR_SCREEN) + std::string(SHOW_CURSOR) + std::string(LEAVE_ALTERNATE_SCREEN);
// Giving it back on a signal, a crash or an internal error, perhaps in the middle of a frame.
// The frame's bracket of synchronized output is closed right after the CAN.
inline const std::string EMERGENCY_RESTORE_BYTES =
    std::string(CANCEL_SEQUENCE) + std::string(END_SYNCHRONIZED_UPDATE) +
    std::string(LEAVE_ALTERNATE_SCREEN) + std::string(SHOW_CURSOR);
// Giving it back while stopped under job control.
inline const std::string SUSPEND_BYTES =
    std::string(CANCEL_SEQUENCE) + std::string(END_SYNCHRONIZED_UPDATE) +
    std::string(CLEAR_SCREEN) + std::string(SHOW_CURSOR) + std::string(LEAVE_ALTERNATE_SCREEN);

} // namespace termdemo::test
