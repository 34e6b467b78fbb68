#include "support/video_folder.hpp"

#include "support/run_program.hpp"

#include <cstdlib>
#include <filesystem>

namespace termdemo::test {

namespace fs = std::filesystem;

void ExportVideo::SetUp() {
    ASSERT_TRUE(fs::exists(FFMPEG) && fs::exists(FFPROBE))
        << "these tests need ffmpeg and ffprobe (Debian package ffmpeg; make deps)";
    std::string pattern = (fs::temp_directory_path() / "termdemo-video-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
}

void ExportVideo::TearDown() {
    if (!mounted.empty()) run_program("/bin/umount", {mounted});
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
}

std::set<std::string> ExportVideo::files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace termdemo::test
