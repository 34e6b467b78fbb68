#include "platform/events.hpp"
#include "platform/session.hpp"

#include "core/panic.hpp"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace termdemo {

namespace {

std::atomic<bool> resize_pending{false};
std::atomic<bool> watching{false};

extern "C" void on_window_change(int) {
    resize_pending.store(true);
}

} // namespace

TerminalEvents::TerminalEvents(Terminal terminal) : terminal_(terminal) {
    if (watching.exchange(true)) panic("terminal events watched twice");
    resize_pending.store(false);
    struct sigaction action {};
    action.sa_handler = on_window_change;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGWINCH, &action, &previous_winch_);
}

TerminalEvents::~TerminalEvents() {
    ::sigaction(SIGWINCH, &previous_winch_, nullptr);
    watching.store(false);
}

IoResult<bool> TerminalEvents::read_waiting() {
    pollfd waiting{terminal_.input, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return last_system_error();
    if (ready == 0) return false;
    if ((waiting.revents & POLLNVAL) != 0)
        return std::make_error_code(std::errc::bad_file_descriptor);

    const std::span<std::uint8_t> space = input_.free_space();
    if (space.empty()) panic("no room for key bytes");
    ssize_t count;
    do {
        count = ::read(terminal_.input, space.data(), space.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        return last_system_error();
    }
    // In raw mode a read waits for at least one byte, so an empty one is the end of the
    // input: the terminal is gone.
    if (count == 0) return std::make_error_code(std::errc::io_error);
    input_.commit(static_cast<std::size_t>(count));
    held_through_a_poll_ = false;
    return true;
}

IoResult<std::optional<Event>> TerminalEvents::next() {
    // A continue after a stop asks for the whole screen as a size change does.
    const bool resized = resize_pending.exchange(false);
    if (redraw_requested() || resized) {
        const IoResult<TerminalSize> size = terminal_size(terminal_.output);
        if (!size.ok()) return size.error();
        return std::optional<Event>(Resize{size.value()});
    }
    for (;;) {
        if (const std::optional<Key> key = input_.next(/*more_may_follow=*/true)) {
            return std::optional<Event>(*key);
        }
        const IoResult<bool> read = read_waiting();
        if (!read.ok()) return read.error();
        if (read.value()) continue;
        // Nothing more is waiting. Bytes still held get one more poll to be continued.
        if (input_.holding()) {
            if (held_through_a_poll_) {
                held_through_a_poll_ = false;
                if (const std::optional<Key> key = input_.next(/*more_may_follow=*/false)) {
                    return std::optional<Event>(*key);
                }
            } else {
                held_through_a_poll_ = true;
            }
        }
        return std::optional<Event>();
    }
}

} // namespace termdemo
