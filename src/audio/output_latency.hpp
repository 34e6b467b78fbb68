// The output latency: how much of the track a stream holds that is not yet heard.
//
// A local device reports it as its delay (snd_pcm_delay). A sound server takes a stream a
// block at a time (a cycle of its graph), and what it holds of its own besides what it has not
// yet taken is reported in three ways, each measured against what the server's sink played:
//
//   reported   PulseAudio counts its own share in the delay: the delay is the latency.
//   one block  PipeWire's own ALSA plugin reports the block it handed over in a cycle as
//   short      if it played from that cycle's start; the graph plays it a cycle later. The
//              latency is the delay plus one block, the largest own share the plugin has
//              reported (delay less what it has not taken, right after a take).
//   left out   A server that takes whole cycles of its own, larger than the stream's period,
//              or whose delay is within a millisecond of what it has not taken
//              (pipewire-pulse), leaves its share out, and its delay also wanders by tens of
//              milliseconds while what it has taken moves with the clock. The latency is what
//              it has not taken plus its share: one cycle at a desktop's cycle (up to 1,024
//              frames), two at a long one (2,048 frames and more). Measured against the sink
//              at cycles of 1,024, 2,048 and 8,192 frames, this is within 5 ms.
#pragma once

#include <cstdint>
#include <optional>

namespace termdemo {

class OutputLatency {
  public:
    enum class Rule { reported, one_block_short, share_left_out };

    // The delay as the device reports it.
    OutputLatency() = default;
    // PipeWire's own plugin: the delay plus the largest own share it reports.
    [[nodiscard]] static OutputLatency one_block_short() {
        return OutputLatency(Rule::one_block_short, 0);
    }
    // Decided once another server has taken a stream fed silence twice: what it took first,
    // the stream's period, the own share it reports then (absent when it could not say), and
    // its cycle in frames.
    [[nodiscard]] static OutputLatency once_taken(std::int64_t first_take, std::int64_t period,
                                                  std::optional<std::int64_t> reported_share,
                                                  std::int64_t cycle);

    [[nodiscard]] Rule rule() const { return rule_; }
    // Whether frames() needs what the stream holds untaken.
    [[nodiscard]] bool counts_untaken() const { return rule_ != Rule::reported; }

    // Takes a reading of the device: the largest own share it reports is the block.
    void observe(std::int64_t delay, std::int64_t untaken);

    // The frames not yet heard, from the device's delay and what it holds untaken.
    [[nodiscard]] std::int64_t frames(std::int64_t delay, std::int64_t untaken) const;

  private:
    OutputLatency(Rule rule, std::int64_t share) : rule_(rule), share_(share) {}

    Rule rule_ = Rule::reported;
    std::int64_t share_ = 0; // one_block_short: the block; share_left_out: the share
};

} // namespace termdemo
