// The folder a video test writes into, and the real ffmpeg and ffprobe the tests decode with.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace termdemo::test {

inline constexpr const char* FFMPEG = "/usr/bin/ffmpeg";
inline constexpr const char* FFPROBE = "/usr/bin/ffprobe";

class ExportVideo : public testing::Test {
  protected:
    // Fails at once without ffmpeg; makes the folder.
    void SetUp() override;
    // Unmounts what was mounted in the folder, then removes it.
    void TearDown() override;

    // The names of the files in the folder.
    [[nodiscard]] std::set<std::string> files() const;

    std::string dir;
    std::string mounted; // a file system mounted in the folder, unmounted at the end
};

} // namespace termdemo::test
