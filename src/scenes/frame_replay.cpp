/*
 * Keeps one heap DemoState and buffer, so each draw continues from frames before it.
 */
#include "scenes/frame_replay.hpp"

namespace termdemo {

FrameReplay::FrameReplay(std::size_t width, std::size_t height)
    : state_(std::make_unique<DemoState>()), buffer_(width, height) {}

const CellBuffer& FrameReplay::draw(float t) {
    draw_demo_frame(*state_, buffer_, t);
    return buffer_;
}

} // namespace termdemo
