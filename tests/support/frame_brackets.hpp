// What a live run's bytes must keep to about synchronized output, read from the bytes alone
// (a terminal model such as libvterm ignores the brackets, so a screen cannot show a fault):
// every bracket opened is closed, never inside another and never around nothing, and every
// cell is drawn inside one. The session's own sequences lie between brackets; after a CAN
// (a way out that may have cut a frame) a closing bracket needs none open.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace termdemo::test {

struct BracketCheck {
    std::string fault;      // empty when the bytes keep to the rules; else the first broken one
    std::size_t frames = 0; // brackets opened and closed
    std::size_t largest_frame = 0; // bytes between the brackets of the largest
};

[[nodiscard]] BracketCheck check_brackets(std::string_view output);

} // namespace termdemo::test
