#include "audio/synth.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace termdemo {
namespace {

struct Outcome {
    int status = -1;
    std::string error_output;
};

// Runs termdemo-export with `args` and collects its exit status and standard error.
Outcome run_export(const std::vector<std::string>& args) {
    std::FILE* errors = std::tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(errors), STDERR_FILENO);
    std::vector<std::string> words = {TERMDEMO_EXPORT_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    Outcome outcome;
    pid_t pid = 0;
    if (posix_spawn(&pid, TERMDEMO_EXPORT_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::rewind(errors);
    for (int c = std::fgetc(errors); c != EOF; c = std::fgetc(errors)) {
        outcome.error_output.push_back(static_cast<char>(c));
    }
    std::fclose(errors);
    return outcome;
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
    const Outcome outcome = run_export({"track", path});
    ASSERT_EQ(outcome.status, 0) << outcome.error_output;
    EXPECT_EQ(outcome.error_output, "");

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
        const Outcome outcome = run_export(c.args);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.error_output, c.message);
    }
}

} // namespace
} // namespace termdemo
