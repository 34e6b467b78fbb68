#include "core/panic.hpp"
#include "export/commands.hpp"
#include "music/synth.hpp"
#include "support/folder_watch.hpp"
#include "support/pty_harness.hpp"
#include "support/run_program.hpp"
#include "support/small_tmpfs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using test::ProgramResult;
using test::run_program;

ProgramResult run_export(const std::vector<std::string>& args) {
    return run_program(TERMDEMO_EXPORT_BINARY, args);
}

std::uint32_t u32_at(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t u16_at(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

class ExportTrack : public testing::Test {
  protected:
    ExportTrack() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "termdemo-export-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir = pattern;
    }
    ~ExportTrack() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
};

TEST_F(ExportTrack, WritesAFloatWavOfTheTrack) {
    const std::string path = dir + "/track.wav";
    const ProgramResult result = run_export({"track", path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");

    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    const std::uint32_t data_size = TRACK_SAMPLES * 4;
    ASSERT_EQ(bytes.size(), 44 + data_size);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(bytes, 4), 36 + data_size);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 16), 16U);     // fmt chunk size
    EXPECT_EQ(u16_at(bytes, 20), 3);       // IEEE float
    EXPECT_EQ(u16_at(bytes, 22), 1);       // channels
    EXPECT_EQ(u32_at(bytes, 24), 44100U);  // sample rate
    EXPECT_EQ(u32_at(bytes, 28), 176400U); // bytes per second
    EXPECT_EQ(u16_at(bytes, 32), 4);       // bytes per frame
    EXPECT_EQ(u16_at(bytes, 34), 32);      // bits per sample
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(u32_at(bytes, 40), data_size);

    const SharedTrack track = render_track();
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < TRACK_SAMPLES; ++i) {
        if (u32_at(bytes, 44 + 4 * i) != std::bit_cast<std::uint32_t>((*track)[i])) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0U);
}

TEST_F(ExportTrack, ReportsBadUseAndWriteErrorsInOneLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"track"}, 2, "termdemo-export: track needs the FILE.wav to write (see --help)\n"},
        {{"track", "a.wav", "b.wav"},
         2,
         "termdemo-export: track takes one FILE.wav, got more (see --help)\n"},
        {{"track", dir + "/missing/track.wav"},
         1,
         "termdemo-export: error: " + dir + "/missing/track.wav: No such file or directory\n"},
        {{"track", "/dev/full"}, 1, "termdemo-export: error: /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramResult result = run_export(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
    }
}

// The names in the folder.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(ExportTrack, InterruptedExportLeavesNoFile) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        test::FolderWatch watch(dir);
        test::PtyProcess process =
            test::PtyProcess::run({TERMDEMO_EXPORT_BINARY, "track", dir + "/track.wav"});
        // The file is begun under another name before the track is rendered, and lasts as
        // long as the rendering: the signal goes the moment it appears.
        const std::optional<std::string> begun = watch.next_created(60s);
        ASSERT_TRUE(begun) << "no file begun";
        process.kill(signal);
        EXPECT_EQ(begun->rfind(".track.wav.", 0), 0U) << *begun;
        EXPECT_EQ(process.wait(), test::ExitStatus::killed_by(signal)) << process.error_output();
        EXPECT_TRUE(names_in(dir).empty()) << names_in(dir).front();
    }
}

// An internal error while the track renders, on another thread than the export's own (so
// it cannot unwind through the file): the program's own entry, in a child, with a thread
// that panics the moment the unfinished file appears. The file goes, the report is written
// and the status is 101, as in termdemo.
TEST_F(ExportTrack, InternalErrorLeavesNoFileAndExitsWith101) {
    static std::string path;
    path = dir + "/track.wav";
    test::PtyProcess child = test::PtyProcess::fork([] {
        // Watching before the export starts; left to the end of the child.
        auto* watch = new test::FolderWatch(path.substr(0, path.rfind('/')));
        std::thread([watch] {
            if (watch->next_created(60s)) panic("fault while the track renders");
        }).detach();
        std::string command = "track";
        char* argv[] = {const_cast<char*>(TERMDEMO_EXPORT_BINARY), command.data(), path.data(),
                        nullptr};
        return export_main(3, argv);
    });
    EXPECT_EQ(child.wait(), test::ExitStatus::exited(INTERNAL_ERROR_STATUS));
    EXPECT_EQ(child.error_output(), "internal error: fault while the track renders\n");
    EXPECT_TRUE(names_in(dir).empty()) << names_in(dir).front();
}

// Memory running out while the track renders ends the export at once, as it ends termdemo
// (the report, then abort), with the unfinished file removed first.
TEST_F(ExportTrack, RunningOutOfMemoryLeavesNoFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    test::FolderWatch watch(dir);
    // Enough to start the program and begin the file, too little for the track.
    test::PtyProcess process = test::PtyProcess::run(
        {TERMDEMO_EXPORT_BINARY, "track", dir + "/track.wav"}, {.address_space_limit = 12u << 20});
    EXPECT_EQ(process.wait(), test::ExitStatus::killed_by(SIGABRT));
    EXPECT_TRUE(std::regex_match(process.error_output(),
                                 std::regex("memory allocation of [1-9][0-9]* bytes failed\n")))
        << process.error_output();
    const std::optional<std::string> begun = watch.next_created(0ms);
    ASSERT_TRUE(begun) << "ended before the file was begun";
    EXPECT_EQ(begun->rfind(".track.wav.", 0), 0U) << *begun;
    EXPECT_TRUE(names_in(dir).empty()) << names_in(dir).front();
}

TEST_F(ExportTrack, FullDiskLeavesNoFile) {
    const std::string full = dir + "/full";
    std::filesystem::create_directory(full);
    const test::SmallTmpfsRun run =
        test::run_on_small_tmpfs(full, "1m", TERMDEMO_EXPORT_BINARY, {"track", full + "/t.wav"});
    if (!run.not_run.empty()) GTEST_SKIP() << "not run: " << run.not_run;
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, 1);
    EXPECT_EQ(run.result->err,
              "termdemo-export: error: " + full + "/t.wav: No space left on device\n");
    EXPECT_EQ(run.left, "") << "left on the full disk";
}

TEST_F(ExportTrack, HelpShowsTheTrackCommand) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"track", "--help"}}) {
        SCOPED_TRACE(args.front());
        const ProgramResult result = run_export(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find("termdemo-export track FILE.wav\n"), std::string::npos)
            << result.out;
    }
}

} // namespace
} // namespace termdemo
