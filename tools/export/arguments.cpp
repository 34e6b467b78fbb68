#include "export/arguments.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace termdemo {

const char* const HELP =
    "usage: termdemo-export frames --size WxH [--format cells|ansi|ppm] T1 T2 ...\n"
    "       termdemo-export track FILE.wav\n"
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
    "one channel, 44100 Hz: the data chunk holds exactly the samples the demo plays.\n";

void usage_error(const std::string& message) {
    std::fprintf(stderr, "termdemo-export: %s (see --help)\n", message.c_str());
    std::exit(USAGE_STATUS);
}

void show_help() {
    std::fputs(HELP, stdout);
    std::exit(0);
}

bool is_help(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

namespace {

// A terminal dimension: 1 to 65535.
std::optional<std::size_t> parse_dimension(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

// A demo time in seconds, to the nearest binary32.
std::optional<float> parse_time(const std::string& text) {
    if (!is_decimal(text)) return std::nullopt;
    const float value = std::strtof(text.c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<Size> parse_size(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = parse_dimension(text.substr(0, x));
    const auto h = parse_dimension(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

bool is_decimal(std::string_view text) {
    std::size_t i = 0;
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
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

FramesRequest parse_frames(int argc, char** argv) {
    FramesRequest request;
    bool have_size = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (is_help(arg)) show_help();
        if (arg == "--size" || arg == "--format") {
            if (i + 1 >= argc) usage_error(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--size") {
                const std::optional<Size> size = parse_size(value);
                if (!size) {
                    usage_error("bad size '" + value +
                                "', expected WxH with each from 1 to 65535, such as 84x20");
                }
                request.width = size->width;
                request.height = size->height;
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
            if (!t && arg.starts_with("--")) usage_error("unknown option '" + arg + "'");
            if (!t) usage_error("bad time '" + arg + "', expected a decimal number of seconds");
            request.times.push_back(*t);
        }
    }
    if (!have_size) usage_error("frames needs --size WxH");
    if (request.times.empty()) usage_error("frames needs at least one time");
    return request;
}

} // namespace termdemo
