#include "export/commands.hpp"

#include "core/panic.hpp"
#include "export/arguments.hpp"
#include "export/frames.hpp"
#include "export/unfinished_file.hpp"
#include "export/video.hpp"
#include "export/wav.hpp"
#include "platform/internal_error.hpp"

#include <exception>
#include <string>

namespace termdemo {

int run_command(int argc, char** argv) {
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

int export_main(int argc, char** argv) {
    // An internal error that unwinds removes the file on its way (the file's destructor);
    // one that cannot (on another thread, through a noexcept function, out of memory) has
    // the hook remove it before the report.
    set_panic_hook(&abandon_unfinished_file);
    std::set_terminate(&terminate_after_restore);
    return exit_status_of([argc, argv] { return run_command(argc, argv); });
}

} // namespace termdemo
