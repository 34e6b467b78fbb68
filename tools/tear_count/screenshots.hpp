// Screenshots of the terminal's window on the X display, each reduced to the colours of the
// cells' halves, taken on a thread of their own while the bytes are written.
//
// The window is the one the terminal names in WINDOWID; its cells are found from the size in
// pixels that the terminal reports for its pseudo-terminal, counted from the window's corner
// (the terminals are started with no border or padding). Each half is read at its middle,
// away from the edges where a glyph's drawing may blend into the next one.
#pragma once

#include "tear_count/recording.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace termdemo {

struct ShotPlan {
    std::chrono::milliseconds first{500}; // after the plan starts
    std::chrono::milliseconds every{100};
    std::size_t count = 300;
};

class Screenshots {
  public:
    // Throws std::runtime_error when the display, the window or the cell size is not there.
    Screenshots(RecordingWriter& writer, int terminal_fd, std::uint16_t cols, std::uint16_t rows);
    ~Screenshots();
    Screenshots(const Screenshots&) = delete;
    Screenshots& operator=(const Screenshots&) = delete;

    // Takes shots by `plan` until it is done or stop() is called.
    void start(const ShotPlan& plan);
    void stop();
    [[nodiscard]] std::size_t taken() const { return taken_.load(); }

  private:
    void run(ShotPlan plan);
    bool take(Shot& shot);

    RecordingWriter& writer_;
    std::uint16_t cols_;
    std::uint16_t rows_;
    unsigned cell_width_ = 0;
    unsigned cell_height_ = 0;
    void* display_ = nullptr;
    unsigned long window_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> taken_{0};
};

} // namespace termdemo
