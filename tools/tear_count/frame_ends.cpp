/*
 * Reads bytes one at a time through a state machine (text, escape, CSI) that collects each CSI's
 * parameters and final byte. sequence_ended then classifies the sequence as a synchronized-output
 * bracket, a colour, a cursor move or anything else. All state lives in members, so a sequence
 * split across feed calls is completed on the next one. Offsets count bytes across every call, and
 * finish closes a frame left open.
 */
#include "tear_count/frame_ends.hpp"

#include <charconv>

namespace termdemo {

namespace {

constexpr char ESC = '\x1b';

// "r;cH" as a cursor move to the 0-based cell index; false for anything else.
bool cursor_move(std::string_view sequence, std::size_t cols, std::uint64_t& cell) {
    // The shortest form accepted is "1;1H"; rows and columns start at 1.
    if (sequence.size() < 4 || sequence.back() != 'H') return false;
    const std::size_t semicolon = sequence.find(';');
    if (semicolon == std::string_view::npos) return false;
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    const char* const first = sequence.data();
    if (std::from_chars(first, first + semicolon, row).ec != std::errc{} ||
        std::from_chars(first + semicolon + 1, first + sequence.size() - 1, column).ec !=
            std::errc{} ||
        row == 0 || column == 0) {
        return false;
    }
    // Example: with 80 columns, "3;5H" is row 3, column 5, giving cell 2 × 80 + 4 = 164.
    cell = (row - 1) * cols + (column - 1);
    return true;
}

} // namespace

void FrameEnds::sequence_ended(std::uint64_t start, std::uint64_t end,
                               std::vector<std::uint64_t>& ends) {
    const std::string_view sequence = sequence_;
    if (sequence == "?2026h") {
        bracketed_ = true;
        return;
    }
    if (sequence == "?2026l") {
        ends.push_back(end);
        in_frame_ = false;
        return;
    }
    // Once the stream has shown a bracket, only bracket sequences end frames. A sequence ending in
    // m is a colour change and never ends one.
    if (sequence.back() == 'm' || bracketed_) return; // colours, and anything inside brackets
    std::uint64_t cell = 0;
    if (cursor_move(sequence, cols_, cell)) {
        // A move to a cell at or before the previous one ends the frame at this sequence's ESC, so
        // the move itself belongs to the next frame.
        if (in_frame_ && cell <= last_cell_) ends.push_back(start);
        in_frame_ = true;
        last_cell_ = cell;
        return;
    }
    // One of the session's sequences: a frame before it has ended.
    if (in_frame_) ends.push_back(start);
    in_frame_ = false;
}

void FrameEnds::feed(std::string_view bytes, std::vector<std::uint64_t>& ends) {
    for (const char c : bytes) {
        switch (scan_) {
        case Scan::text:
            if (c == ESC) {
                scan_ = Scan::escape;
                sequence_start_ = offset_;
            }
            break;
        case Scan::escape:
            scan_ = c == '[' ? Scan::csi : Scan::text;
            sequence_.clear();
            break;
        case Scan::csi:
            sequence_ += c;
            // A final byte in 0x40..0x7E completes the CSI; offset_ + 1 is the offset just past
            // it.
            if (c >= 0x40 && c <= 0x7e) {
                scan_ = Scan::text;
                sequence_ended(sequence_start_, offset_ + 1, ends);
            } else if (c == '\x18' || c == ESC) {
                // CAN or a fresh ESC drops the sequence without classifying it; after an ESC, the
                // next sequence is read from here.
                scan_ = c == ESC ? Scan::escape : Scan::text; // cancelled
                sequence_start_ = offset_;
            }
            break;
        }
        ++offset_;
    }
}

void FrameEnds::finish(std::vector<std::uint64_t>& ends) {
    // In a bracketed stream every frame has already been ended by its closing bracket, so nothing
    // is added.
    if (in_frame_ && !bracketed_) ends.push_back(offset_);
    in_frame_ = false;
}

std::size_t tearing_cut(std::string_view frame) {
    // Searches only from the middle on; with no later ESC, the cut falls at the middle itself.
    const std::size_t cut = frame.find(ESC, frame.size() / 2);
    return cut == std::string_view::npos ? frame.size() / 2 : cut;
}

} // namespace termdemo
