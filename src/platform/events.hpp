// The terminal's events as the frame loop drains them: key presses and size changes.
//
// Keys are decoded from the bytes waiting on the input (see keys.hpp). A size change is
// noticed through SIGWINCH, whose handler only sets a flag; the next poll turns it into a
// resize event carrying the size asked of the terminal at that moment. The session taken
// back after a stop is a resize event too: the whole screen is drawn again, at the size
// the terminal has then. Nothing blocks.
#pragma once

#include "platform/io_result.hpp"
#include "platform/keys.hpp"
#include "platform/terminal.hpp"

#include <csignal>
#include <optional>
#include <variant>

namespace termdemo {

// The screen must be drawn again in full, at `size`.
struct Resize {
    TerminalSize size;
};

using Event = std::variant<Key, Resize>;

class TerminalEvents {
  public:
    // Starts watching for size changes. One at a time.
    explicit TerminalEvents(Terminal terminal = {});
    // Puts back the SIGWINCH action found at the start.
    ~TerminalEvents();
    TerminalEvents(const TerminalEvents&) = delete;
    TerminalEvents& operator=(const TerminalEvents&) = delete;

    // The next waiting event, or nothing when none is waiting; never blocks. A sequence
    // left unfinished at the end of the bytes read (such as a lone ESC) waits for one more
    // poll that finds nothing waiting before it is decoded as it stands. The end of the
    // input (the terminal hung up) is an I/O error.
    [[nodiscard]] IoResult<std::optional<Event>> next();

  private:
    // Reads what is waiting on the input. Returns false when nothing is.
    [[nodiscard]] IoResult<bool> read_waiting();

    Terminal terminal_;
    KeyInput input_;
    bool held_through_a_poll_ = false;
    struct sigaction previous_winch_ {};
};

} // namespace termdemo
