/*
 * Captures the terminal's window and reduces each cell to the colours at two sample points. The
 * constructor finds the window and the pixel size of a cell; start() runs run() on a thread that
 * takes a shot every plan.every and hands it to the writer, and stop() sets a flag and joins that
 * thread. The destructor stops the thread before closing the display.
 */
#include "tear_count/screenshots.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>

namespace termdemo {

namespace {

Display* display_of(void* display) {
    return static_cast<Display*>(display);
}

Rgb colour_at(XImage* image, unsigned x, unsigned y) {
    const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
    // Shifts the masked value down by the mask's trailing zero bits; for mask 0xff0000 and pixel
    // 0x12ab34 this gives 0x12.
    const auto channel = [pixel](unsigned long mask) {
        unsigned long value = pixel & mask;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            value >>= 1;
        }
        return static_cast<std::uint8_t>(value);
    };
    return {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
}

} // namespace

Screenshots::Screenshots(RecordingWriter& writer, int terminal_fd, std::uint16_t cols,
                         std::uint16_t rows)
    : writer_(writer), cols_(cols), rows_(rows) {
    const char* window = std::getenv("WINDOWID");
    if (window == nullptr) throw std::runtime_error("the terminal names no window (WINDOWID)");
    window_ = std::stoul(window);
    winsize size{};
    if (::ioctl(terminal_fd, TIOCGWINSZ, &size) != 0 || size.ws_xpixel == 0 ||
        size.ws_ypixel == 0) {
        throw std::runtime_error("the terminal does not say its size in pixels");
    }
    // Integer division drops leftover pixels: 1283 px over 160 columns gives 8 px cells. A height
    // of at least 2 keeps the quarter and three-quarter sample rows apart.
    cell_width_ = size.ws_xpixel / cols;
    cell_height_ = size.ws_ypixel / rows;
    if (cell_width_ == 0 || cell_height_ < 2) throw std::runtime_error("cells too small to read");
    // Xlib must be told before the display opens, since the display is then used from the shot
    // thread.
    XInitThreads();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("no X display to take screenshots of");
}

Screenshots::~Screenshots() {
    stop();
    XCloseDisplay(display_of(display_));
}

void Screenshots::start(const ShotPlan& plan) {
    thread_ = std::thread([this, plan] { run(plan); });
}

void Screenshots::stop() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
}

bool Screenshots::take(Shot& shot) {
    const unsigned width = cell_width_ * cols_;
    const unsigned height = cell_height_ * rows_;
    // The two clock readings bracket the capture, so a shot can be matched against frames taken
    // before or after it.
    shot.before_ns = monotonic_ns();
    XImage* image =
        XGetImage(display_of(display_), window_, 0, 0, width, height, AllPlanes, ZPixmap);
    shot.after_ns = monotonic_ns();
    if (image == nullptr) return false;
    shot.cells.resize(std::size_t{cols_} * rows_);
    for (unsigned y = 0; y < rows_; ++y) {
        for (unsigned x = 0; x < cols_; ++x) {
            const unsigned px = x * cell_width_ + cell_width_ / 2;
            const unsigned top = y * cell_height_;
            CellHalves& halves = shot.cells[std::size_t{y} * cols_ + x];
            halves.upper = colour_at(image, px, top + cell_height_ / 4);
            halves.lower = colour_at(image, px, top + cell_height_ * 3 / 4);
        }
    }
    XDestroyImage(image);
    return true;
}

void Screenshots::run(ShotPlan plan) {
    auto next = std::chrono::steady_clock::now() + plan.first;
    Shot shot;
    while (!stopping_.load() && taken_.load() < plan.count) {
        while (std::chrono::steady_clock::now() < next) {
            if (stopping_.load()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The schedule advances from the first deadline, not from the time a shot is taken, so a
        // late capture is followed at once by the next; a failed capture still uses up its slot
        // and is not counted.
        next += plan.every;
        if (!take(shot)) continue;
        writer_.shot(shot);
        taken_.fetch_add(1);
    }
}

} // namespace termdemo
