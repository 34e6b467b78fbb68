// termdemo-export video, run as a program: the MP4's streams as the real ffprobe sees them,
// the progress line, the text font it chooses, and the help.
#include "support/pty_harness.hpp"
#include "support/run_program.hpp"
#include "support/video_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace termdemo::test {
namespace {

// Runs termdemo-export's video command as a separate program and checks what it produces. Three of
// the four tests use the ExportVideo fixture: its folder (dir), its files() listing and use_fonts,
// which sets the fonts fontconfig finds. The MP4's streams are read back with a real ffprobe.
// Progress output is compared between a pseudo-terminal and plain pipes, and the chosen font is
// read from the --verbose line on stderr. run_export is the path to the binary for every run that
// needs no terminal.
ProgramResult run_export(const std::vector<std::string>& args) {
    return run_program(TERMDEMO_EXPORT_BINARY, args);
}

TEST_F(ExportVideo, Mp4HasH264AndAacOfTheClipsLengthWithTheIndexFirst) {
    const std::string path = dir + "/clip.mp4";
    // --from 82 --to 84 gives a 2 s clip, so both streams must last 2 s to within 0.05 s; 84x20
    // cells become 672x320 pixels, 8 per column and 16 per row.
    const ProgramResult result =
        run_export({"video", "--size", "84x20", "--fps", "30", "--from", "82", "--to", "84", path});
    ASSERT_EQ(result.status, 0) << result.err;
    // A successful export prints nothing on either stream and leaves only the MP4 in the folder.
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(files(), std::set<std::string>{"clip.mp4"});

    // With compact=p=0:nk=1 each stream is one line of bare values joined by '|', in ffprobe's own
    // field order, so the duration comes last.
    const ProgramResult probe =
        run_program(FFPROBE, {"-v", "error", "-show_entries",
                              "stream=codec_type,codec_name,pix_fmt,width,height,duration", "-of",
                              "compact=p=0:nk=1", path});
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::istringstream lines(probe.out);
    std::string video, audio;
    // The video stream is expected on the first line and the audio stream on the second.
    std::getline(lines, video);
    std::getline(lines, audio);
    EXPECT_TRUE(video.starts_with("h264|video|672|320|yuv420p|")) << video;
    EXPECT_TRUE(audio.starts_with("aac|audio|")) << audio;
    for (const std::string& line : {video, audio}) {
        // The duration is the text after the last '|'; strtod gives 0 for a field that is not a
        // number, which then fails the check.
        const double duration = std::strtod(line.substr(line.rfind('|') + 1).c_str(), nullptr);
        EXPECT_NEAR(duration, 2.0, 0.05) << line;
    }

    // The index (moov) comes before the media data (mdat), so a browser can play it at once.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

TEST_F(ExportVideo, ProgressIsShownOnATerminalOnly) {
    const std::vector<std::string> args = {TERMDEMO_EXPORT_BINARY,
                                           "video",
                                           "--size",
                                           "84x20",
                                           "--fps",
                                           "20",
                                           "--from",
                                           "1",
                                           "--to",
                                           "2",
                                           dir + "/clip.mp4"};
    // Only stderr goes to the pseudo-terminal: 20 fps from 1 to 2 s gives the 20 frames of the
    // final "20/20" line, and the leading carriage return lets each update overwrite the last.
    PtyProcess on_terminal = PtyProcess::run(args, {.stderr_to_terminal = true});
    EXPECT_EQ(on_terminal.wait(), ExitStatus::exited(0));
    EXPECT_NE(on_terminal.output().find("\r20/20 frames  100%  "), std::string::npos)
        << on_terminal.output();
    // The last progress line is cleared to its end and closed with CR LF, leaving the cursor on a
    // fresh line.
    EXPECT_TRUE(on_terminal.output().ends_with("left\x1b[K\r\n")) << on_terminal.output();

    // The same arguments without the binary path, run through pipes instead, must print nothing at
    // all.
    const ProgramResult piped = run_export(std::vector<std::string>(args.begin() + 1, args.end()));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out + piped.err, "");
}

TEST_F(ExportVideo, VerboseNamesTheTextFontChosen) {
    struct Case {
        const char* what;
        std::vector<std::string> fonts; // what fontconfig finds
        std::vector<std::string> options;
        std::string named; // @ for the folder of the fonts fontconfig finds
    };
    const Case cases[] = {
        {"DejaVu Sans Mono first",
         {NOTO_SANS_MONO, DEJAVU_SANS_MONO},
         {},
         "DejaVu Sans Mono Book (@/DejaVuSansMono.ttf)"},
        {"monospace without it",
         {NOTO_SANS_MONO},
         {},
         "Noto Sans Mono Regular (@/NotoSansMono-Regular.ttf)"},
        {"the font file given",
         {DEJAVU_SANS_MONO},
         {"--font", NOTO_SANS_MONO},
         std::string("Noto Sans Mono Regular (") + NOTO_SANS_MONO + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_fonts(c.fonts);
        // A 0.2 s clip at 10 fps keeps each case short.
        std::vector<std::string> args = {"video", "--verbose", "--size", "8x4",  "--fps",
                                         "10",    "--from",    "61",     "--to", "61.2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir + "/clip.mp4");
        const ProgramResult result = run_export(args);
        EXPECT_EQ(result.status, 0);
        std::string named = c.named;
        // '@' becomes fonts_dir + "/fonts", the folder holding the fonts use_fonts made visible.
        if (const std::size_t at = named.find('@'); at != std::string::npos)
            named.replace(at, 1, fonts_dir + "/fonts");
        EXPECT_EQ(result.err, "termdemo-export: text in " + named + "\n");
        EXPECT_EQ(files(), std::set<std::string>{"clip.mp4"});
        // Removing the clip lets the next case's files() check see only its own output.
        std::filesystem::remove(dir + "/clip.mp4");
    }
}

TEST(ExportVideoHelp, ShowsTheVideoCommand) {
    // Help is shown at the top level, after video, and also when -h follows other options.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"video", "--help"},
          std::vector<std::string>{"video", "--fps", "30", "-h"}}) {
        SCOPED_TRACE(args.back());
        const ProgramResult result = run_export(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // The usage line is matched with its leading newline and indentation, so it must start a
        // line of the help.
        EXPECT_NE(result.out.find("\n       termdemo-export video [--size WxH] [--fps N]"),
                  std::string::npos)
            << result.out;
    }
}

} // namespace
} // namespace termdemo::test
