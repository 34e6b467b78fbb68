// termdemo-export: writes what the demo computes, so it can be looked at, listened to and
// compared: frames as cells, terminal bytes or pictures, the track as a WAV file, and the
// whole demo as a video.
#include "export/commands.hpp"

int main(int argc, char** argv) {
    return termdemo::export_main(argc, argv);
}
