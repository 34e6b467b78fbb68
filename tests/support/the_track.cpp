/*
 * Renders the track on the first call and keeps it until exit.
 */
#include "support/the_track.hpp"

namespace termdemo::test {

const Track& the_track() {
    static const SharedTrack track = render_track();
    return *track;
}

} // namespace termdemo::test
