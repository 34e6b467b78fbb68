// termdemo-export: writes what the demo computes, so it can be looked at, listened to and
// compared: frames as cells, terminal bytes or pictures, the track as a WAV file, and the
// whole demo as a video.
#include "export/arguments.hpp"
#include "export/frames.hpp"
#include "export/video.hpp"
#include "export/wav.hpp"

#include <string>

int main(int argc, char** argv) {
    using namespace termdemo;
    if (argc < 2) usage_error("missing command");
    const std::string command = argv[1];
    if (is_help(command) || command == "help") show_help();
    if (command == "frames") return export_frames(parse_frames(argc, argv));
    if (command == "track") {
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (is_help(arg)) show_help();
            if (arg.starts_with("--")) usage_error("unknown option '" + arg + "'");
        }
        if (argc < 3) usage_error("track needs the FILE.wav to write");
        if (argc > 3) usage_error("track takes one FILE.wav, got more");
        return run_track(argv[2]);
    }
    if (command == "video") return run_video(parse_video(argc, argv));
    usage_error("unknown command '" + command + "'");
}
