// termdemo-export video's failures: bad arguments, no ffmpeg, a folder it cannot write, a full
// disk, and an export interrupted part-way, which must leave no file and no ffmpeg behind.
#include "support/pty_harness.hpp"
#include "support/run_program.hpp"
#include "support/small_tmpfs.hpp"
#include "support/video_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace termdemo::test {
namespace {

namespace fs = std::filesystem;

// Runs the built termdemo-export binary as a separate process in each case and judges it only from
// outside: its exit status, its standard error, and what files() lists in the fixture's folder
// afterwards. Arguments beginning with @ stand for paths in that folder, so no case writes
// anywhere else. Disk-full cases run the binary on a small tmpfs through run_on_small_tmpfs and
// are skipped when that run cannot be set up. The interruption test polls the folder for growing
// output and /proc for command lines, first to interrupt mid-write and then to see every process
// gone.
ProgramResult run_export(const std::vector<std::string>& args) {
    return run_program(TERMDEMO_EXPORT_BINARY, args);
}

// Every case must be refused before anything is written. is_usage_error judges the result against
// the program's prefix, and the folder must still be empty afterwards.
TEST_F(ExportVideo, BadArgumentsGiveOneLineAndStatus2AndWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"video"},
        {"video", "@/a.avi"},
        {"video", "@/a"},
        {"video", "@/a.mp4", "@/b.mp4"},
        {"video", "--lossless", "@/a.mp4"},
        {"video", "@/a.mkv"},
        {"video", "--from", "5", "--to", "5", "@/a.mp4"},
        {"video", "--from", "6", "--to", "5", "@/a.mp4"},
        {"video", "--from", "-1", "@/a.mp4"},
        {"video", "--from", "92.6", "@/a.mp4"},
        {"video", "--to", "100", "@/a.mp4"},
        {"video", "--to", "1e", "@/a.mp4"},
        {"video", "--from", "nan", "@/a.mp4"},
        {"video", "--to"},
        {"video", "--fps", "0", "@/a.mp4"},
        {"video", "--fps", "2.5", "@/a.mp4"},
        {"video", "--fps", "1001", "@/a.mp4"},
        {"video", "--size", "0x20", "@/a.mp4"},
        {"video", "--size", "84", "@/a.mp4"},
        {"video", "--size", "2000x20", "@/a.mp4"},
        {"video", "--colour", "@/a.mp4"},
        {"video", "--font"},
        {"video", "--font", "@/missing.ttf", "@/a.mp4"},
        {"video", "--font", TERMDEMO_SOURCE_DIR "/README.md", "@/a.mp4"},
        {"video", "--font", "@", "@/a.mp4"},
    };
    // The loop takes args by value, so the @ replacement edits a copy and the cases stay unchanged
    // for the trace.
    for (std::vector<std::string> args : cases) {
        for (std::string& arg : args) {
            if (arg.starts_with("@")) arg = dir + arg.substr(1); // files in the test's folder
        }
        // Each argument is quoted so that an empty argument or one with spaces can be seen in a
        // failure trace.
        std::string shown;
        for (const std::string& arg : args)
            shown += " '" + arg + "'";
        SCOPED_TRACE(shown);
        EXPECT_TRUE(test::is_usage_error(run_export(args), "termdemo-export: "));
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(ExportVideo, FailuresToStartGiveTheirReasonAndStatus1) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string video = dir + "/v.mp4";
    // The first case goes through env with PATH set to the test's empty folder, so no ffmpeg can
    // be found on the path.
    const Case cases[] = {
        {{"/usr/bin/env", "PATH=" + dir, TERMDEMO_EXPORT_BINARY, "video", video},
         "termdemo-export: error: video needs the ffmpeg program (Debian package ffmpeg)\n"},
        {{TERMDEMO_EXPORT_BINARY, "video", dir + "/missing/v.mp4"},
         "termdemo-export: error: " + dir + "/missing/v.mp4: No such file or directory\n"},
        // A folder where not even root may create a file.
        {{TERMDEMO_EXPORT_BINARY, "video", "/proc/v.mp4"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramResult result =
            run_program(c.args.front(), std::vector<std::string>(c.args.begin() + 1, c.args.end()));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // An empty message marks the /proc case, where the kernel's reason is not fixed. Only the
        // prefix and a single line of report are checked.
        if (c.message.empty()) {
            EXPECT_TRUE(result.err.starts_with("termdemo-export: error: /proc/v.mp4: "))
                << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        } else {
            EXPECT_EQ(result.err, c.message);
        }
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(ExportVideo, FullDiskLeavesNoFileAndShowsWhatFfmpegSaid) {
    // A file system of 256 KiB in the test's folder.
    const std::string full = dir + "/full";
    fs::create_directory(full);
    // Both containers are tried, and the .mkv one with --lossless, since the bad-argument cases
    // refuse an .mkv without that flag.
    for (const char* name : {"demo.mp4", "demo.mkv"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"video", "--size", "84x20", "--from", "20", "--to", "25"};
        if (std::string_view(name).ends_with(".mkv")) args.emplace_back("--lossless");
        args.push_back(full + "/" + name);
        // The tmpfs is mounted at full. run.left holds whatever remains there after the run, and
        // it must be empty.
        const SmallTmpfsRun run = run_on_small_tmpfs(full, "256k", TERMDEMO_EXPORT_BINARY, args);
        if (!run.not_run.empty()) GTEST_SKIP() << "not run: " << run.not_run;
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->status, 1);
        EXPECT_TRUE(
            run.result->err.starts_with("termdemo-export: error: ffmpeg failed with exit status "))
            << run.result->err;
        EXPECT_NE(run.result->err.find("No space left on device"), std::string::npos)
            << run.result->err;
        EXPECT_EQ(run.left, "") << "left on the full disk";
    }
}

TEST_F(ExportVideo, FfmpegEndingEarlyWellIsAFailureNamingTheWrite) {
    // The real ffmpeg, told to end after 0.3 s of video: it ends with status 0 and closes its
    // input while the export still writes the picture.
    const std::string bin = dir + "/bin";
    const std::string out = dir + "/out";
    fs::create_directory(bin);
    fs::create_directory(out);
    // The wrapper rebuilds its arguments with -t 0.3 inserted just before the last one. For
    // example, with the arguments -i - out.mp4, count is 3 and the loop appends -i, -, then -t 0.3
    // out.mp4. shift 3 then drops the three originals.
    std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\n"
                                      "count=$# n=$#\n"
                                      "for a in \"$@\"; do\n"
                                      "  n=$((n - 1))\n"
                                      "  [ $n -eq 0 ] && set -- \"$@\" -t 0.3\n"
                                      "  set -- \"$@\" \"$a\"\n"
                                      "done\n"
                                      "shift $count\n"
                                      "exec "
                                   << FFMPEG << " \"$@\"\n";
    // Without the execute bit, env could not run the wrapper it finds on PATH.
    fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
    const ProgramResult result =
        run_program("/usr/bin/env", {"PATH=" + bin, TERMDEMO_EXPORT_BINARY, "video", "--size",
                                     "84x20", "--from", "10", "--to", "14", out + "/v.mp4"});
    EXPECT_EQ(result.status, 1);
    // ffmpeg ending with status 0 still counts as a failure, because the write into its closed
    // input fails first.
    EXPECT_EQ(result.err, "termdemo-export: error: writing the picture to ffmpeg: Broken pipe\n");
    EXPECT_TRUE(fs::is_empty(out)) << "a video of a part of the clip was left";
}

// The processes whose command line mentions `text`.
std::vector<pid_t> processes_mentioning(const std::string& text) {
    std::vector<pid_t> found;
    // Only directories with all-digit names are processes.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // cmdline holds the arguments separated by NUL bytes. A search over the whole string still
        // finds text inside any single argument.
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// Waits until ffmpeg has written part of the video into the folder.
bool video_under_way(const std::string& dir) {
    // 600 tries at 50 ms each is about 30 s. A regular file over 100000 bytes shows that video is
    // actually being written, not just begun.
    for (int i = 0; i < 600; ++i) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file() && entry.file_size() > 100000) return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Whether no process mentions the folder any more, within a few seconds.
bool no_process_left(const std::string& dir) {
    // 100 tries at 50 ms each gives the processes about 5 s to end after the export is stopped.
    for (int i = 0; i < 100; ++i) {
        if (processes_mentioning(dir).empty()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST_F(ExportVideo, InterruptedExportLeavesNoFileAndNoProcess) {
    struct Case {
        const char* name;
        std::function<void(PtyProcess&)> interrupt;
        ExitStatus status;
    };
    // The first two cases end the export by a signal. The third kills ffmpeg instead and expects
    // the export to report it and exit with status 1.
    const Case cases[] = {
        // Ctrl-C on the terminal reaches the whole foreground process group.
        {"Ctrl-C", [](PtyProcess& p) { p.send("\x03"); }, ExitStatus::killed_by(SIGINT)},
        {"SIGTERM", [](PtyProcess& p) { p.kill(SIGTERM); }, ExitStatus::killed_by(SIGTERM)},
        // ffmpeg dies under the export.
        {"ffmpeg killed",
         [this](PtyProcess&) {
             // dir + "/." matches only a command line that names a hidden file in the folder. The
             // export's own argument, dir/demo.mp4, does not match, so only other processes are
             // killed.
             for (const pid_t pid : processes_mentioning(dir + "/."))
                 ::kill(pid, SIGKILL);
         },
         ExitStatus::exited(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The export starts at 30 s and is given no --to.
        PtyProcess process = PtyProcess::run({TERMDEMO_EXPORT_BINARY, "video", "--size", "84x20",
                                              "--from", "30", dir + "/demo.mp4"});
        // The interruption waits for real output, so it lands part-way through the video.
        ASSERT_TRUE(video_under_way(dir)) << process.error_output();
        c.interrupt(process);
        EXPECT_EQ(process.wait(), c.status) << process.error_output();
        if (c.status == ExitStatus::exited(1)) {
            EXPECT_EQ(process.error_output(),
                      "termdemo-export: error: ffmpeg was killed by signal 9 (Killed)\n");
        }
        // The message after << is evaluated only on failure, so files().begin() is dereferenced
        // only when the folder is not empty.
        EXPECT_TRUE(files().empty()) << *files().begin();
        // A process still naming the folder after the export has ended would be a leftover ffmpeg.
        EXPECT_TRUE(no_process_left(dir)) << "ffmpeg still runs";
    }
}

} // namespace
} // namespace termdemo::test
