// The progress of an export on a terminal: one line on standard error, updated in place, with
// the frames done of all, the percentage, frames per second and the time left. Nothing at all
// when standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstddef>

namespace termdemo {

class Progress {
  public:
    explicit Progress(std::size_t total);
    // Ends the line, if one was shown.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` frames of the total are done; the line changes at most four times a second and
    // at the last frame.
    void update(std::size_t done);

  private:
    using Monotonic = std::chrono::steady_clock;

    std::size_t total_;
    bool shown_;
    bool line_open_ = false;
    Monotonic::time_point start_;
    Monotonic::time_point last_update_;
};

} // namespace termdemo
