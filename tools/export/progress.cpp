/*
 * Draws a throttled progress line on standard error when standard error is a terminal, rewriting
 * it with a carriage return and erasing leftovers with the clear-to-end-of-line sequence. Speed
 * comes from steady-clock time elapsed since construction, and the destructor closes the line.
 */
#include "export/progress.hpp"

#include "core/write_all.hpp"

#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace termdemo {

namespace {

constexpr auto UPDATE_PERIOD = std::chrono::milliseconds(250);

} // namespace

Progress::Progress(std::size_t total)
    : total_(total), shown_(::isatty(STDERR_FILENO) == 1), start_(Monotonic::now()),
      last_update_(start_) {}

Progress::~Progress() {
    if (line_open_) static_cast<void>(write_all(STDERR_FILENO, "\n"));
}

void Progress::update(std::size_t done) {
    if (!shown_) return;
    const Monotonic::time_point now = Monotonic::now();
    // The last frame always prints, even inside the throttle period, so the line ends at its final
    // count.
    if (done < total_ && now - last_update_ < UPDATE_PERIOD) return;
    last_update_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    const auto left =
        static_cast<long>(fps > 0.0 ? static_cast<double>(total_ - done) / fps + 0.5 : 0.0);
    char line[160];
    const int length = std::snprintf(
        line, sizeof line, "\r%zu/%zu frames  %3.0f%%  %.1f fps  %ld:%02ld left\x1b[K", done,
        total_, 100.0 * static_cast<double>(done) / static_cast<double>(total_), fps, left / 60,
        left % 60);
    if (length <= 0) return;
    line_open_ = true;
    static_cast<void>(write_all(
        STDERR_FILENO,
        std::string_view(line, std::min(static_cast<std::size_t>(length), sizeof line - 1))));
}

} // namespace termdemo
