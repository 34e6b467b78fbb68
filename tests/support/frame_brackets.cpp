/*
 * Walks the output byte by byte, tracking whether a synchronized-output bracket is open, whether a
 * printable byte has appeared inside it, and whether the last thing seen was a CAN. It stops at
 * the first broken rule, reporting it with its byte offset; otherwise it returns the number of
 * frames and the largest frame's size.
 */
#include "support/frame_brackets.hpp"

#include <algorithm>

namespace termdemo::test {

namespace {

constexpr char ESC = '\x1b';
constexpr char CAN = '\x18';

} // namespace

BracketCheck check_brackets(std::string_view output) {
    BracketCheck check;
    bool open = false;
    bool drawn = false;        // a glyph inside the open bracket
    std::size_t opened_at = 0; // where the open bracket began
    bool after_cancel = false; // the last thing was a CAN
    // Records the fault with its offset and returns the check as it stands.
    const auto fault = [&](std::size_t at, const std::string& what) {
        check.fault = what + " at byte " + std::to_string(at);
        return check;
    };

    std::size_t at = 0;
    while (at < output.size()) {
        const char c = output[at];
        // A CAN draws nothing; it only marks that what follows may close a frame it cut short.
        if (c == CAN) {
            after_cancel = true;
            ++at;
            continue;
        }
        if (c == ESC) {
            // A sequence: ESC [ parameters final byte; cut short by a CAN, it is cancelled.
            std::size_t end = at + 1;
            // '[' lies in the final-byte range 0x40–0x7e, so it is stepped over first, or it would
            // end every sequence at once.
            if (end < output.size() && output[end] == '[') ++end;
            while (end < output.size() && output[end] != CAN &&
                   !(output[end] >= 0x40 && output[end] <= 0x7e)) {
                ++end;
            }
            if (end >= output.size()) return fault(at, "a sequence cut off at the end");
            // The cancelled sequence is dropped, and the scan resumes at the CAN, which then sets
            // after_cancel.
            if (output[end] == CAN) {
                at = end;
                continue;
            }
            const std::string_view sequence = output.substr(at, end + 1 - at);
            if (sequence == "\x1b[?2026h") {
                if (open) return fault(at, "a bracket opened inside another");
                open = true;
                drawn = false;
                opened_at = at;
            } else if (sequence == "\x1b[?2026l") {
                // After a CAN it closes a frame cut short, or nothing.
                if (!open && !after_cancel) return fault(at, "a bracket closed that was not open");
                if (open && !after_cancel) {
                    if (!drawn) return fault(at, "a bracket around nothing");
                    ++check.frames;
                    // A frame's size runs from the start of its opening sequence to the start of
                    // its closing one.
                    check.largest_frame = std::max(check.largest_frame, at - opened_at);
                }
                open = false;
            } else if (sequence.back() == 'H' || sequence.back() == 'm') {
                if (!open) return fault(at, "a cell drawn outside a bracket");
            } else if (open && !after_cancel) {
                return fault(at, "a session sequence inside a frame");
            }
            // after_cancel carries over only a closing bracket; any other sequence clears it.
            after_cancel = after_cancel && sequence == "\x1b[?2026l";
            at = end + 1;
            continue;
        }
        // Every byte from 0x20 up, including UTF-8 continuation bytes, counts as a glyph byte;
        // lower control bytes are not checked, but they clear after_cancel.
        if (static_cast<unsigned char>(c) >= 0x20) {
            if (!open) return fault(at, "a cell drawn outside a bracket");
            drawn = true;
        }
        after_cancel = false;
        ++at;
    }
    if (open) return fault(opened_at, "a bracket left open");
    return check;
}

} // namespace termdemo::test
