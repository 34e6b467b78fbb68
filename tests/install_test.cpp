// The installed tree and the Debian package hold exactly the programs, their manual pages
// and the README, the package names the packages they need, and the manual pages format
// cleanly.
#include "support/pty_harness.hpp"
#include "support/run_program.hpp"
#include "support/sound_file_device.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace termdemo::test {
namespace {

namespace fs = std::filesystem;

// Runs a shell command line; its standard error is kept apart in `err`.
ProgramResult run_shell(const std::string& command) {
    // Going through the shell lets the command carry an environment assignment and "&&".
    return run_program("/bin/sh", {"-c", command});
}

// mkdtemp makes a new directory in place of the XXXXXX suffix; the destructor removes the whole
// tree, using the error_code overload so it does not throw.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "termdemo-install-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Paths are relative to the install prefix; as a set, order plays no part in comparisons.
const std::set<std::string> INSTALLED_FILES = {
    "bin/termdemo",
    "bin/termdemo-export",
    "share/doc/termdemo/README.md",
    "share/man/man1/termdemo.1",
    "share/man/man1/termdemo-export.1",
};

// Directories are skipped, so only files and other entries are listed, relative to root.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

TEST(Install, StagesExactlyTheProgramsManualPagesAndReadme) {
    const TempDir stage;
    const ProgramResult install =
        run_shell("DESTDIR=" + stage.path().string() +
                  " " CMAKE_COMMAND " --install " TERMDEMO_BUILD_DIR " --prefix /usr/local");
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    const fs::path prefix = stage.path() / "usr/local";
    // Counting across the whole stage catches anything installed outside the prefix, which the
    // comparison under the prefix alone would miss.
    EXPECT_EQ(files_below(stage.path()).size(), INSTALLED_FILES.size());
    EXPECT_EQ(files_below(prefix), INSTALLED_FILES);
    for (const char* program : {"bin/termdemo", "bin/termdemo-export"}) {
        const auto perms = fs::status(prefix / program).permissions();
        // Each program must be executable by others, not just by its owner.
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
    }
    // The installed demo runs: in a terminal too small for it, it says so and leaves.
    PtyProcess demo =
        PtyProcess::run({(prefix / "bin/termdemo").string()},
                        {.cols = 83, .rows = 40, .environment = test::no_sound_environment()});
    EXPECT_EQ(demo.wait(), ExitStatus::exited(0));
    EXPECT_EQ(without_audio_warning(demo.error_output()),
              "Terminal too small: need at least 84x20 cells, got 83x40. Resize and try again.\n");
    // Nothing at all reaches the terminal when the size check fails.
    EXPECT_EQ(demo.output(), "");
}

TEST(Install, DebianPackageHoldsTheInstalledFilesAndNamesWhatTheyNeed) {
    const TempDir out;
    const ProgramResult pack =
        run_shell("cd " + out.path().string() +
                  " && " CPACK_COMMAND " -G DEB --config " TERMDEMO_BUILD_DIR "/CPackConfig.cmake");
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(out.path())) {
        if (entry.path().extension() == ".deb") deb = entry.path();
    }
    ASSERT_FALSE(deb.empty()) << pack.out;
    // An rfind from position 0 is a starts-with check on the file name.
    EXPECT_EQ(deb.filename().string().rfind("termdemo_", 0), 0U);

    const ProgramResult listing =
        run_shell("dpkg-deb --fsys-tarfile " + deb.string() + " | tar -t");
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::set<std::string> files;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        // Directory entries end in '/' and are dropped. The rest is kept from after the first
        // "usr/", so "./usr/bin/termdemo" becomes "bin/termdemo", matching the set for a package
        // rooted at /usr.
        if (!line.empty() && line.back() != '/') files.insert(line.substr(line.find("usr/") + 4));
    }
    EXPECT_EQ(files, INSTALLED_FILES);

    // Sound, and the font that the video export draws glyphs with; ffmpeg only for the video.
    const struct {
        const char* field;
        const char* package;
    } needs[] = {{"Depends", "libasound2"},
                 {"Depends", "libfreetype6"},
                 {"Depends", "libfontconfig1"},
                 {"Depends", "fonts-dejavu-core"},
                 {"Recommends", "ffmpeg"}};
    for (const auto& need : needs) {
        const ProgramResult field =
            run_program("/usr/bin/dpkg-deb", {"-f", deb.string(), need.field});
        ASSERT_EQ(field.status, 0) << field.err;
        // A substring match, so a name followed by a version constraint still matches.
        EXPECT_NE(field.out.find(need.package), std::string::npos)
            << need.field << ": " << field.out;
    }
    // dpkg-deb -f prints the field's value followed by a newline.
    EXPECT_EQ(run_program("/usr/bin/dpkg-deb", {"-f", deb.string(), "Package"}).out, "termdemo\n");
}

TEST(Install, ManualPagesFormatWithoutWarnings) {
    for (const char* page : {"man/termdemo.1", "man/termdemo-export.1"}) {
        // -ww turns on all warnings and -z discards the formatted output, so any text on either
        // stream is a warning.
        const ProgramResult groff = run_program(
            "/usr/bin/groff", {"-ww", "-z", "-man", std::string(TERMDEMO_SOURCE_DIR "/") + page});
        EXPECT_EQ(groff.status, 0) << page;
        EXPECT_EQ(groff.out + groff.err, "") << page;
    }
}

} // namespace
} // namespace termdemo::test
