// What the page's run draws from: the demo's state, the frame's cells on a grid that follows
// the window, and their picture.
#pragma once

#include "engine/buffer.hpp"
#include "scenes/timeline.hpp"
#include "web/page_picture.hpp"

#include <cstddef>
#include <memory>

namespace termdemo {

class PagePlayer {
  public:
    PagePlayer(std::size_t cols, std::size_t rows);

    // Draws the frame for demo time t on a grid of cols x rows cells, as a run does, then
    // the cells' picture.
    void draw(float t, std::size_t cols, std::size_t rows);

    [[nodiscard]] const CellBuffer& frame() const { return buffer_; }
    [[nodiscard]] const PagePicture& picture() const { return picture_; }

  private:
    std::unique_ptr<DemoState> state_ = std::make_unique<DemoState>();
    CellBuffer buffer_;
    PagePicture picture_;
};

} // namespace termdemo
