// What the page draws from: the demo's state, the frame's cells and their picture. The page
// keeps one player for the run and makes a fresh one for each replay of demo times.
#pragma once

#include "engine/buffer.hpp"
#include "scenes/timeline.hpp"
#include "web/page_picture.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace termdemo {

class PagePlayer {
  public:
    PagePlayer(std::size_t cols, std::size_t rows);

    // Draws the frame for demo time t on a grid of cols x rows cells, as a run does.
    void draw_cells(float t, std::size_t cols, std::size_t rows);
    // As draw_cells, then draws the cells' picture.
    void draw(float t, std::size_t cols, std::size_t rows);

    [[nodiscard]] const CellBuffer& frame() const { return buffer_; }
    [[nodiscard]] const PagePicture& picture() const { return picture_; }
    // The frame's cells as bytes (see cell_bytes.hpp), made by the last call.
    [[nodiscard]] const std::vector<unsigned char>& cell_bytes();

  private:
    std::unique_ptr<DemoState> state_ = std::make_unique<DemoState>();
    CellBuffer buffer_;
    PagePicture picture_;
    std::vector<unsigned char> bytes_;
};

} // namespace termdemo
