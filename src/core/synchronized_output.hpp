// Synchronized output (DEC private mode 2026): a terminal that knows the mode shows what lies
// between the two brackets as one update, so a frame is never seen half drawn; one that does
// not know it ignores both, as it ignores every private mode it does not know.
//
// The renderer brackets each live frame; the terminal session's ways out that can cut a frame
// short close the bracket in their own bytes, so no way out leaves one open.
#pragma once

#include <string_view>

namespace termdemo {

inline constexpr std::string_view BEGIN_SYNCHRONIZED_UPDATE = "\x1b[?2026h";
inline constexpr std::string_view END_SYNCHRONIZED_UPDATE = "\x1b[?2026l";

} // namespace termdemo
