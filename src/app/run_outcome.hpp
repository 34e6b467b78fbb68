// How a run ended, and the line the entry point prints for it once the terminal is back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace termdemo {

enum class ExitReason : std::uint8_t {
    Finished = 0,    // the demo time reached the demo length
    Interrupted = 1, // the viewer pressed a quit key
    TooSmall = 2,    // the terminal became smaller than MIN_COLS x MIN_ROWS during the run
};

struct RunOutcome {
    std::optional<std::string> warning; // printed after the terminal is restored
    ExitReason reason = ExitReason::Finished;
};

// The line printed for the way the run ended, without its line feed; empty for Finished.
[[nodiscard]] std::string_view exit_message(ExitReason reason);

} // namespace termdemo
