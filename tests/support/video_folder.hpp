// The folder a video test writes into, the real ffmpeg and ffprobe the tests decode with, and
// the fonts the export may see.
//
// Every export a video test runs sees only the fonts the test names, through a private
// fontconfig file (FONTCONFIG_FILE), so the machine's own fonts make no difference: DejaVu
// Sans Mono and DejaVu Sans, unless the test chooses others.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace termdemo::test {

inline constexpr const char* FFMPEG = "/usr/bin/ffmpeg";
inline constexpr const char* FFPROBE = "/usr/bin/ffprobe";

inline constexpr const char* DEJAVU_SANS_MONO =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* NOTO_SANS_MONO =
    "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";

class ExportVideo : public testing::Test {
  protected:
    // Fails at once without ffmpeg or the DejaVu fonts; makes the folder.
    void SetUp() override;
    // Removes the folder and the fonts' folder.
    void TearDown() override;

    // From now on, the exports see only these font files (they must exist).
    void use_fonts(const std::vector<std::string>& font_files);

    // The names of the files in the folder.
    [[nodiscard]] std::set<std::string> files() const;

    std::string dir;
    std::string fonts_dir; // the private fontconfig file, its fonts and its cache
};

} // namespace termdemo::test
