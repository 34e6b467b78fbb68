// Where each frame of a stream the demo wrote ends, found from the bytes alone.
//
// Where the frames are bracketed for synchronized output, a frame ends with its closing
// bracket. Otherwise a frame is a run of cursor moves whose cells only ever lie further on
// (the renderer visits the cells in order), so a move back to a cell at or before the last
// one moved to starts the next frame; so does any sequence of the session's own (the
// alternate screen, a clear). Two frames are taken for one only where the second changes
// nothing before the last run of the first, which a moving scene all but never does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace termdemo {

class FrameEnds {
  public:
    explicit FrameEnds(std::size_t cols) : cols_(cols) {}

    // Reads the next bytes of the stream (a sequence may be split across calls) and appends
    // to `ends` the offset in the whole stream just after each frame that ended.
    void feed(std::string_view bytes, std::vector<std::uint64_t>& ends);
    // The frame still open at the end of the stream ends there.
    void finish(std::vector<std::uint64_t>& ends);

    // Whether the stream has had its frames bracketed.
    [[nodiscard]] bool bracketed() const { return bracketed_; }

  private:
    enum class Scan { text, escape, csi };
    void sequence_ended(std::uint64_t start, std::uint64_t end, std::vector<std::uint64_t>& ends);

    std::size_t cols_;
    std::uint64_t offset_ = 0;
    Scan scan_ = Scan::text;
    std::uint64_t sequence_start_ = 0;
    std::string sequence_; // the parameters and final byte of the CSI being read
    bool in_frame_ = false;
    std::uint64_t last_cell_ = 0;
    bool bracketed_ = false;
};

// Where a frame's bytes are cut to tear it: at the first escape sequence at or after its
// middle, so that the terminal is left with the upper part of the frame drawn and no
// sequence half read. `frame` is the frame's own bytes; returns an offset into them.
[[nodiscard]] std::size_t tearing_cut(std::string_view frame);

} // namespace termdemo
