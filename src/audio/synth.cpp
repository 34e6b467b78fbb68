/*
 * Builds the shared track as TRACK_SAMPLES samples, all silence.
 */
#include "audio/synth.hpp"

namespace termdemo {

SharedTrack render_track() { return std::make_shared<const Track>(TRACK_SAMPLES, 0.0f); }

} // namespace termdemo
