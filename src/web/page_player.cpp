/*
 * Per frame, resizes the grid, draws the demo from the persistent state, then builds its picture.
 */
#include "web/page_player.hpp"

namespace termdemo {

PagePlayer::PagePlayer(std::size_t cols, std::size_t rows) : buffer_(cols, rows) {}

void PagePlayer::draw(float t, std::size_t cols, std::size_t rows) {
    buffer_.resize(cols, rows);
    draw_demo_frame(*state_, buffer_, t);
    picture_.draw(buffer_);
}

} // namespace termdemo
