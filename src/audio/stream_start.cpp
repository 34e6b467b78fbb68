/*
 * Advances a stream-start decision by one step: it records the server's first take, measures the
 * cycle at a larger later take, and says whether the track begins.
 */
#include "audio/stream_start.hpp"

#include <algorithm>

namespace termdemo {

StreamStart decide_stream_start(const StartingServer& server, StreamStart earlier,
                                std::int64_t silence_written, std::optional<std::int64_t> untaken,
                                std::chrono::nanoseconds now, bool past_limit) {
    // Fed minus untaken, floored at 0: fed 2048 and untaken 1536 give 512; an absent untaken
    // counts as nothing taken.
    const std::int64_t taken = untaken ? std::max<std::int64_t>(silence_written - *untaken, 0) : 0;
    StreamStart next = earlier;
    if (next.first_take == 0 && taken > 0) {
        next.first_take = taken;
        next.first_take_at = now;
    }
    // The cycle is set on every call where this holds.
    const bool taken_twice = next.first_take > 0 && taken > next.first_take;
    if (taken_twice) next.cycle = now - next.first_take_at;
    const bool a_whole_cycle = server.may_begin_at_a_whole_cycle && next.first_take > server.period;
    next.begin_track = taken_twice || a_whole_cycle || past_limit;
    return next;
}

} // namespace termdemo
