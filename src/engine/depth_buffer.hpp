// A depth per pixel, for scenes that hide farther parts behind nearer ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace termdemo {

class DepthBuffer {
  public:
    static constexpr float FAR = std::numeric_limits<float>::infinity();

    // Readies the buffer for a frame of `width` x `pixel_rows` pixels, every entry FAR, and
    // returns it row-major. Storage is made anew only when the size changes.
    std::span<float> reset(std::size_t width, std::size_t pixel_rows) {
        if (width == width_ && pixel_rows == rows_) {
            std::fill(values_.begin(), values_.end(), FAR);
        } else {
            values_.assign(width * pixel_rows, FAR);
            width_ = width;
            rows_ = pixel_rows;
        }
        return values_;
    }

    [[nodiscard]] std::span<const float> values() const { return values_; }
    [[nodiscard]] std::size_t width() const { return width_; }
    [[nodiscard]] std::size_t rows() const { return rows_; }

  private:
    std::vector<float> values_;
    std::size_t width_ = 0;
    std::size_t rows_ = 0;
};

} // namespace termdemo
