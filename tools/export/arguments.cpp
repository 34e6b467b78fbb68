/*
 * Parses the export tool's command lines into checked requests: frames (size, format and times)
 * and video (size, frame rate, span, font, verbosity, output path and format). Every bad argument
 * ends the process through usage_error with USAGE_STATUS, and help ends it with status 0, so the
 * parsers return only complete requests. is_decimal, parse_dimension and size_option are shared so
 * numbers and sizes read the same way in both commands. parse_video checks the output's extension
 * against --lossless only after all arguments are read, so the option may come before or after
 * FILE.
 */
#include "export/arguments.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace termdemo {

// Printed by show_help; the video part states the defaults and the two output kinds that
// parse_video checks against the file's extension.
const char* const HELP =
    "usage: termdemo-export frames --size WxH [--format cells|ansi|ppm] T1 T2 ...\n"
    "       termdemo-export track FILE.wav\n"
    "       termdemo-export video [--size WxH] [--fps N] [--from SECONDS] [--to SECONDS]\n"
    "                             [--font FILE] [--verbose] [--lossless] FILE\n"
    "\n"
    "frames:\n"
    "Replays the demo at the given times (seconds, in order) exactly as a run draws them,\n"
    "with one persistent scene state and one W x H cell buffer, and writes each frame to\n"
    "standard output:\n"
    "  cells  W x H records of 10 bytes, row by row: glyph (u32 little-endian),\n"
    "         fg r g b, bg r g b (the default)\n"
    "  ansi   the bytes the terminal renderer writes; the first frame is full, later\n"
    "         ones hold only the cells that changed\n"
    "  ppm    a binary P6 picture of W x 2H pixels per frame, one after another\n"
    "\n"
    "track:\n"
    "Renders the music track and writes it to FILE.wav as 32-bit IEEE float samples,\n"
    "one channel, 44100 Hz: the data chunk holds exactly the samples the demo plays.\n"
    "\n"
    "video:\n"
    "Records the demo from --from to --to (default: the whole track) at --fps frames per\n"
    "second (default 60) in a terminal of --size cells (default 160x45), each cell 8 x 16\n"
    "pixels, with the exact track, through the ffmpeg program:\n"
    "  FILE.mp4             H.264 and AAC, ready to stream and share\n"
    "  --lossless FILE.mkv  FFV1 in RGB and 32-bit float PCM: every pixel and sample exact\n"
    "The block elements, shades and braille patterns are drawn by the program itself, the\n"
    "same on every machine; the text (- | / \\ @ * and the like) with one font, fitted to the\n"
    "cell from its own ascent, descent and advance: DejaVu Sans Mono when fontconfig has it,\n"
    "else its monospace font.\n"
    "  --font FILE          draws the text with this font file instead\n"
    "  --verbose            names the text font used, on standard error\n";

// Exits with USAGE_STATUS, so no caller sees it return.
void usage_error(const std::string& message) {
    std::fprintf(stderr, "termdemo-export: %s (see --help)\n", message.c_str());
    std::exit(USAGE_STATUS);
}

// Help ends the process at once with status 0, wherever it stands among the arguments.
void show_help() {
    std::fputs(HELP, stdout);
    std::exit(0);
}

// Only these two spellings count as help among a command's arguments.
bool is_help(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

namespace {

// A terminal dimension: 1 to 65535.
std::optional<std::size_t> parse_dimension(std::string_view text) {
    unsigned value = 0;
    // No sign, spaces or trailing text is accepted, and 0 or anything above 65535 is refused, so
    // '84' passes and '+84', '84 ' and '70000' do not.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

// A demo time in seconds, to the nearest binary32.
std::optional<float> parse_time(const std::string& text) {
    // The syntax check comes first because strtof also accepts hexadecimal, inf, nan and leading
    // spaces; a decimal beyond binary32 range, such as 1e50, turns infinite and is refused.
    if (!is_decimal(text)) return std::nullopt;
    const float value = std::strtof(text.c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A picture of at most 8192 x 8192 pixels: as much as an encoder takes.
constexpr std::size_t MAX_VIDEO_WIDTH = 1024;
// With cells of 8 x 16 pixels these limits give 1024 x 8 = 8192 and 512 x 16 = 8192 pixels.
constexpr std::size_t MAX_VIDEO_HEIGHT = 512;
// The highest --fps accepted.
constexpr unsigned MAX_FPS = 1000;

// Seconds of the track, as a double.
std::optional<double> parse_seconds(const std::string& text) {
    // Like parse_time but as a double, for --from and --to, which are then compared with
    // TRACK_SECONDS.
    if (!is_decimal(text)) return std::nullopt;
    const double value = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// The part from the last dot, lower-cased, so 'OUT.MP4' gives '.mp4'; a path with no dot, or whose
// last dot is in a directory name as in 'a.b/out', gives the empty string.
std::string lower_extension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Six decimals, for the track's length in the error about --from and --to.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

} // namespace

std::optional<Size> parse_size(std::string_view text) {
    // Splits at the first x: '160x45' gives 160 by 45, while 'x45', '160x' and '160x45x2' fail
    // because each side must be a whole dimension.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = parse_dimension(text.substr(0, x));
    const auto h = parse_dimension(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

namespace {

// The value of --size, or a usage error.
Size size_option(const std::string& value) {
    // Frames and video both read --size here and so share the message for a bad size.
    const std::optional<Size> size = parse_size(value);
    if (!size) {
        usage_error("bad size '" + value +
                    "', expected WxH with each from 1 to 65535, such as 84x20");
    }
    return *size;
}

} // namespace

bool is_decimal(std::string_view text) {
    std::size_t i = 0;
    // Counts the digits from i on and leaves i just past them.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // At least one digit before or after the point: '1.', '.5' and '1' pass, '.' and '-' do not.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent needs digits: '2e3' passes, '2e' and '2e-' do not; anything left over fails
        // the final test.
        if (digits() == 0) return false;
    }
    return i == text.size();
}

FramesRequest parse_frames(int argc, char** argv) {
    FramesRequest request;
    bool have_size = false;
    // Arguments after the command, in order; options and times may mix, and a later --size or
    // --format overrides an earlier one.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (is_help(arg)) show_help();
        if (arg == "--size" || arg == "--format") {
            if (i + 1 >= argc) usage_error(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--size") {
                const Size size = size_option(value);
                request.width = size.width;
                request.height = size.height;
                have_size = true;
            } else if (value == "cells") {
                request.format = Format::cells;
            } else if (value == "ansi") {
                request.format = Format::ansi;
            } else if (value == "ppm") {
                request.format = Format::ppm;
            } else {
                usage_error("unknown format '" + value + "'");
            }
        } else {
            const std::optional<float> t = parse_time(arg);
            // Anything that is not a time is refused, worded by whether it looks like an option.
            if (!t && arg.starts_with("--")) usage_error("unknown option '" + arg + "'");
            if (!t) usage_error("bad time '" + arg + "', expected a decimal number of seconds");
            request.times.push_back(*t);
        }
    }
    if (!have_size) usage_error("frames needs --size WxH");
    if (request.times.empty()) usage_error("frames needs at least one time");
    return request;
}

VideoRequest parse_video(int argc, char** argv) {
    VideoRequest request;
    // --lossless is held aside until the path is known, since it must agree with the file's
    // extension.
    bool lossless = false;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (is_help(arg)) show_help();
        if (arg == "--lossless") {
            lossless = true;
        } else if (arg == "--verbose") {
            request.verbose = true;
        } else if (arg == "--font") {
            if (i + 1 >= argc) usage_error(arg + " needs a value");
            request.font = argv[++i];
        } else if (arg == "--size" || arg == "--fps" || arg == "--from" || arg == "--to") {
            if (i + 1 >= argc) usage_error(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--size") {
                const Size size = size_option(value);
                // A size accepted for frames can still be refused here: 1025x45 passes parse_size
                // but exceeds MAX_VIDEO_WIDTH.
                if (size.width > MAX_VIDEO_WIDTH || size.height > MAX_VIDEO_HEIGHT) {
                    usage_error("size '" + value +
                                "' is too large for a video, which has at most " +
                                std::to_string(MAX_VIDEO_WIDTH) + "x" +
                                std::to_string(MAX_VIDEO_HEIGHT) + " cells");
                }
                request.width = size.width;
                request.height = size.height;
            } else if (arg == "--fps") {
                unsigned fps = 0;
                const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), fps);
                // Whole numbers only: '60' passes, while '0', '60.5', '+60' and '1001' do not.
                if (ec != std::errc{} || end != value.data() + value.size() || fps == 0 ||
                    fps > MAX_FPS) {
                    usage_error("bad frame rate '" + value +
                                "', expected a whole number from 1 to " + std::to_string(MAX_FPS));
                }
                request.fps = fps;
            } else {
                const std::optional<double> seconds = parse_seconds(value);
                if (!seconds) {
                    usage_error("bad time '" + value + "', expected a decimal number of seconds");
                }
                // Both ends must lie within the track, from 0 to TRACK_SECONDS inclusive.
                if (*seconds < 0.0 || *seconds > TRACK_SECONDS) {
                    usage_error(arg + " " + value + " is outside the track, which runs from 0 to " +
                                seconds_text(TRACK_SECONDS) + " s");
                }
                (arg == "--from" ? request.from : request.to) = *seconds;
            }
        } else if (arg.starts_with("--")) {
            // Anything else beginning with -- is refused; every other argument is taken as an
            // output path and counted below.
            usage_error("unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) usage_error("video needs the FILE.mp4 or FILE.mkv to write");
    if (files.size() > 1) usage_error("video takes one FILE, got more");
    // Checked on the final values, given or left at their defaults, so equal --from and --to are
    // refused.
    if (request.from >= request.to) usage_error("--from must be below --to");
    request.path = files.front();
    const std::string extension = lower_extension(request.path);
    // The extension must agree with --lossless: .mp4 only without it, .mkv only with it, and any
    // other extension is refused either way.
    if (extension == ".mp4" && lossless) {
        usage_error("--lossless needs FILE.mkv: an MP4 file holds the compressed video");
    }
    if (extension == ".mkv" && !lossless) {
        usage_error("FILE.mkv holds the lossless video: add --lossless, or write FILE.mp4");
    }
    if (extension != ".mp4" && extension != ".mkv") {
        usage_error("cannot tell the video format of '" + request.path +
                    "': write FILE.mp4, or FILE.mkv with --lossless");
    }
    // Reached only for .mp4 without --lossless or .mkv with it, so the flag alone picks the
    // format.
    request.format = lossless ? VideoFormat::lossless_mkv : VideoFormat::mp4;
    return request;
}

} // namespace termdemo
