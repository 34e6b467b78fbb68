/*
 * Gives each video test a fresh output folder and a fonts folder whose private fontconfig file
 * lists only symlinked font files. SetUp checks for the tools, makes both folders and selects the
 * two DejaVu fonts. use_fonts may be called again to swap the fonts, and TearDown unsets
 * FONTCONFIG_FILE and removes both folders.
 */
#include "support/video_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace termdemo::test {

namespace fs = std::filesystem;

namespace {

std::string make_temporary_folder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / name).string();
    // An empty string signals failure; SetUp asserts that both names are non-empty.
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

} // namespace

void ExportVideo::SetUp() {
    ASSERT_TRUE(fs::exists(FFMPEG) && fs::exists(FFPROBE))
        << "these tests need ffmpeg and ffprobe (Debian package ffmpeg; make deps)";
    dir = make_temporary_folder("termdemo-video-XXXXXX");
    fonts_dir = make_temporary_folder("termdemo-fonts-XXXXXX");
    // A failed assertion returns from SetUp, but TearDown still runs and skips any folder whose
    // name is empty.
    ASSERT_FALSE(dir.empty() || fonts_dir.empty());
    use_fonts({DEJAVU_SANS_MONO, DEJAVU_SANS});
}

void ExportVideo::TearDown() {
    ::unsetenv("FONTCONFIG_FILE");
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
    if (!fonts_dir.empty()) fs::remove_all(fonts_dir, ignored);
}

void ExportVideo::use_fonts(const std::vector<std::string>& font_files) {
    const fs::path fonts = fs::path(fonts_dir) / "fonts";
    std::error_code ignored;
    // Earlier links and the cache are removed first, so a second call leaves only the new fonts
    // and fontconfig cannot reuse an index built for the old ones.
    fs::remove_all(fonts, ignored);
    fs::remove_all(fs::path(fonts_dir) / "cache", ignored);
    fs::create_directory(fonts);
    for (const std::string& file : font_files) {
        ASSERT_TRUE(fs::exists(file)) << "the video tests need the font " << file
                                      << " (Debian packages fonts-dejavu-core and "
                                         "fonts-noto-mono; make test installs them)";
        fs::create_symlink(file, fonts / fs::path(file).filename());
    }
    const std::string config = fonts_dir + "/fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n"
                             "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                             "<fontconfig>\n"
                             "  <dir>"
                          << fonts.string()
                          << "</dir>\n"
                             "  <cachedir>"
                          << fonts_dir
                          << "/cache</cachedir>\n"
                             "</fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
}

std::set<std::string> ExportVideo::files() const {
    std::set<std::string> names;
    // Lists only the top level of dir, by file name.
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace termdemo::test
