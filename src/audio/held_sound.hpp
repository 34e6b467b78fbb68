// How much of the track a stream holds that is not yet heard.
//
// A device reports it as its delay. A sound server takes a stream a block at a time (a
// cycle of its graph) and plays each block out over its next cycle, so besides what it has
// not yet taken it holds about half a block of its own. Most servers count that share in the
// delay they report. One that reports less than a millisecond of its own has left it out,
// and its delay also wanders by tens of milliseconds while what it has taken moves with the
// clock; for such a stream what it has not taken, plus half the block it took first, is the
// better measure.
#pragma once

#include <cstdint>
#include <optional>

namespace termdemo {

class HeldSound {
  public:
    // The delay as the device reports it.
    HeldSound() = default;

    // Decided once a server has taken a stream fed silence, the first time `first_block`
    // frames: `untaken` are still in the stream, and the device reports `delay` (absent when
    // it could not say).
    [[nodiscard]] static HeldSound once_taken(std::int64_t first_block, std::int64_t untaken,
                                              std::optional<std::int64_t> delay);

    // Whether frames() needs what the stream holds untaken.
    [[nodiscard]] bool counts_untaken() const { return own_share_.has_value(); }

    // The frames not yet heard, from the device's delay and what it holds untaken.
    [[nodiscard]] std::int64_t frames(std::int64_t delay, std::int64_t untaken) const {
        return own_share_ ? untaken + *own_share_ : delay;
    }

  private:
    explicit HeldSound(std::int64_t own_share) : own_share_(own_share) {}

    std::optional<std::int64_t> own_share_; // set when the server leaves it out of the delay
};

} // namespace termdemo
