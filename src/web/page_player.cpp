#include "web/page_player.hpp"

#include "web/cell_bytes.hpp"

namespace termdemo {

PagePlayer::PagePlayer(std::size_t cols, std::size_t rows) : buffer_(cols, rows) {}

void PagePlayer::draw_cells(float t, std::size_t cols, std::size_t rows) {
    buffer_.resize(cols, rows);
    draw_demo_frame(*state_, buffer_, t);
}

void PagePlayer::draw(float t, std::size_t cols, std::size_t rows) {
    draw_cells(t, cols, rows);
    picture_.draw(buffer_);
}

const std::vector<unsigned char>& PagePlayer::cell_bytes() {
    bytes_.clear();
    append_cell_bytes(buffer_, bytes_);
    return bytes_;
}

} // namespace termdemo
