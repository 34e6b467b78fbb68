// Replaying demo times as a run draws them: one persistent DemoState and one cell buffer,
// each frame cleared and drawn through `draw_demo_frame`. The frame export, the video and the
// web page replay the demo through it.
#pragma once

#include "engine/buffer.hpp"
#include "scenes/timeline.hpp"

#include <cstddef>
#include <memory>

namespace termdemo {

class FrameReplay {
  public:
    FrameReplay(std::size_t width, std::size_t height);

    // Draws the frame at demo time t, continuing from the frames drawn before it.
    const CellBuffer& draw(float t);

    [[nodiscard]] const CellBuffer& frame() const { return buffer_; }

  private:
    std::unique_ptr<DemoState> state_; // large: kept off the stack
    CellBuffer buffer_;
};

} // namespace termdemo
