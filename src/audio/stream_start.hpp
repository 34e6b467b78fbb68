// When a sound server's new stream may begin the track, and how long the server's cycle is.
//
// A server takes a new stream on tens of milliseconds after the first write, a block (one
// cycle of its graph) at a time, while the picture's clock runs on. Until then the stream is
// fed silence. The track begins once the server has taken silence twice: at its first take a
// server may not yet count the block it took in the latency it reports (PipeWire's own plugin,
// in about half the starts, a whole block short), and PulseAudio's first take is only a request
// of the stream's own size. The time between the two takes is the server's cycle. A server
// whose first take is a whole cycle of its own, larger than the stream's period, and whose
// delay is not used (pipewire-pulse) begins at its first take, that take its cycle. A server
// that never takes anything within the start limit gets the track all the same, its cycle
// unknown.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace termdemo {

struct StreamStart {
    // Frames the server took at its first take, and when (since the start); 0 while it has
    // taken nothing.
    std::int64_t first_take = 0;
    std::chrono::nanoseconds first_take_at{};
    // The time from the first take to the second: one cycle of the server; 0 while unknown.
    std::chrono::nanoseconds cycle{};
    // Whether the track begins now.
    bool begin_track = false;

    friend bool operator==(const StreamStart&, const StreamStart&) = default;
};

// The server, as far as its start is concerned: the stream's period, and whether a first take
// larger than it may begin the track.
struct StartingServer {
    std::int64_t period = 0;
    bool may_begin_at_a_whole_cycle = false;
};

// The next step of a start at `now` (since the start): `earlier` is the decision so far,
// `silence_written` what the stream has been fed, `untaken` what of it the server has not yet
// taken (absent while the stream is not running or cannot say), `past_limit` whether the
// start has lasted its limit.
[[nodiscard]] StreamStart decide_stream_start(const StartingServer& server, StreamStart earlier,
                                              std::int64_t silence_written,
                                              std::optional<std::int64_t> untaken,
                                              std::chrono::nanoseconds now, bool past_limit);

} // namespace termdemo
