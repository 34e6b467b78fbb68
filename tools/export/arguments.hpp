// The command line of termdemo-export: its commands, their options and the help text.
#pragma once

#include "core/song_length.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace termdemo {

inline constexpr int USAGE_STATUS = 2;

extern const char* const HELP;

enum class Format { cells, ansi, ppm };

struct FramesRequest {
    std::size_t width = 0;
    std::size_t height = 0;
    Format format = Format::cells;
    std::vector<float> times;
};

enum class VideoFormat { mp4, lossless_mkv };

struct VideoRequest {
    std::size_t width = 160;
    std::size_t height = 45;
    unsigned fps = 60;
    double from = 0.0;
    double to = TRACK_SECONDS;
    VideoFormat format = VideoFormat::mp4;
    std::optional<std::string> font; // the text font's file; else the one fontconfig finds
    bool verbose = false;            // names the text font on standard error
    std::string path;
};

// Writes "termdemo-export: {message} (see --help)" and exits with USAGE_STATUS.
[[noreturn]] void usage_error(const std::string& message);

// Writes the help text to standard output and exits with status 0.
[[noreturn]] void show_help();

// Whether `arg` asks for the help text.
[[nodiscard]] bool is_help(std::string_view arg);

struct Size {
    std::size_t width = 0;
    std::size_t height = 0;
};

// WxH with each from 1 to 65535, or nothing.
[[nodiscard]] std::optional<Size> parse_size(std::string_view text);

// Whether text is a plain decimal number: an optional sign, digits with at most one point,
// an optional exponent. No spaces, no hexadecimal, no inf or nan.
[[nodiscard]] bool is_decimal(std::string_view text);

// argv[2...] of the frames command.
[[nodiscard]] FramesRequest parse_frames(int argc, char** argv);

// argv[2...] of the video command.
[[nodiscard]] VideoRequest parse_video(int argc, char** argv);

} // namespace termdemo
