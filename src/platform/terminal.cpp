/*
 * Reads a descriptor's window size through the TIOCGWINSZ ioctl, returning the system error on
 * failure.
 */
#include "platform/terminal.hpp"

#include <sys/ioctl.h>

namespace termdemo {

IoResult<TerminalSize> terminal_size(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return last_system_error();
    return TerminalSize{size.ws_col, size.ws_row};
}

} // namespace termdemo
