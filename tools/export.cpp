// termdemo-export: writes what the demo computes, so it can be looked at and compared.
//
//   termdemo-export frames --size WxH [--format cells|ansi|ppm] T1 T2 ...
//
// replays the given demo times in order through the run's own per-frame path (clear,
// sync values, draw_frame, with one persistent DemoState and one buffer) and writes each
// frame to standard output.
//
//   termdemo-export track FILE.wav
//
// renders the music track and writes it to FILE.wav: 32-bit IEEE float samples, one
// channel, 44,100 Hz, the data chunk holding exactly the samples the demo plays.
#include "audio/clock.hpp"
#include "audio/synth.hpp"
#include "engine/buffer.hpp"
#include "engine/posix_io.hpp"
#include "engine/renderer.hpp"
#include "scenes/timeline.hpp"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using namespace termdemo;

// The exit status of every usage error, kept apart from the 1 that run_frames and run_track return
// when writing fails.
constexpr int USAGE_STATUS = 2;

// Printed to standard output for --help, -h or help, after which nothing else is done.
constexpr const char* HELP =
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

// The layout of each written frame; cells is the default.
enum class Format { cells, ansi, ppm };

// width and height stay 0 until --size is read; parse_frames never returns without it, so a
// returned request has both from 1 to 65535 and at least one time.
struct FramesRequest {
    std::size_t width = 0;
    std::size_t height = 0;
    Format format = Format::cells;
    std::vector<float> times;
};

// Ends the process with USAGE_STATUS after one line on standard error; callers rely on it not
// returning.
[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "termdemo-export: %s (see --help)\n", message.c_str());
    std::exit(USAGE_STATUS);
}

// A terminal dimension: 1 to 65535.
std::optional<std::size_t> parse_dimension(std::string_view text) {
    unsigned value = 0;
    // from_chars into an unsigned takes no sign or spaces, and the end check refuses trailing
    // text: '84' passes, while '84 ', '+84' and '0' do not, and a value too big for unsigned fails
    // with an error code.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

// Whether text is a plain decimal number: an optional sign, digits with at most one point,
// an optional exponent. No spaces, no hexadecimal, no inf or nan.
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
    // At least one digit before or after the point: '1.', '.5' and '1' pass, '.' and '+' do not.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent needs digits: '1e3' passes, '1e' and '1e+' do not; trailing text of any kind
        // fails the final test.
        if (digits() == 0) return false;
    }
    return i == text.size();
}

// A demo time in seconds, to the nearest binary32.
std::optional<float> parse_time(const std::string& text) {
    // The syntax check comes first because strtof also accepts hexadecimal, inf, nan and leading
    // spaces.
    if (!is_decimal(text)) return std::nullopt;
    const float value = std::strtof(text.c_str(), nullptr);
    // A decimal too large for binary32, such as 1e50, comes out of strtof as infinity and is
    // refused here.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

FramesRequest parse_frames(int argc, char** argv) {
    FramesRequest request;
    bool have_size = false;
    // Arguments after the command, in order; times may be mixed with options, and a later --size
    // or --format overrides an earlier one.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(HELP, stdout);
            std::exit(0);
        }
        if (arg == "--size" || arg == "--format") {
            if (i + 1 >= argc) usage_error(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--size") {
                // The value is split at its first x: '84x20' gives 84 and 20, while '84x20x3'
                // fails because '20x3' is not a whole number.
                const std::size_t x = value.find('x');
                const auto w = x == std::string::npos
                                   ? std::nullopt
                                   : parse_dimension(std::string_view(value).substr(0, x));
                const auto h = x == std::string::npos
                                   ? std::nullopt
                                   : parse_dimension(std::string_view(value).substr(x + 1));
                if (!w || !h) {
                    usage_error("bad size '" + value +
                                "', expected WxH with each from 1 to 65535, such as 84x20");
                }
                request.width = *w;
                request.height = *h;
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
            // Any argument that is not a time is refused, with the wording chosen by whether it
            // looks like an option.
            if (!t && arg.starts_with("--")) usage_error("unknown option '" + arg + "'");
            if (!t) usage_error("bad time '" + arg + "', expected a decimal number of seconds");
            request.times.push_back(*t);
        }
    }
    if (!have_size) usage_error("frames needs --size WxH");
    if (request.times.empty()) usage_error("frames needs at least one time");
    return request;
}

// Writes the bytes to `fd`; the error, if any.
std::error_code write_bytes(int fd, const std::vector<unsigned char>& bytes) {
    // Views the bytes as text for write_all, whose non-zero result is taken as an errno value.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const int error = write_all(fd, text)) return {error, std::system_category()};
    return {};
}

// Reuses the caller's byte vector, cleared for each frame; each cell adds 10 bytes, so an 84 x 20
// frame writes 16,800 bytes.
std::error_code write_cells(const CellBuffer& buffer, std::vector<unsigned char>& bytes) {
    bytes.clear();
    for (const Cell& cell : buffer.cells()) {
        const auto glyph = static_cast<std::uint32_t>(cell.glyph);
        // The glyph is written least significant byte first, so it is little-endian whatever the
        // host's byte order.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<unsigned char>(glyph >> shift));
        }
        for (const Rgb c : {cell.fg, cell.bg})
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
    return write_bytes(STDOUT_FILENO, bytes);
}

// Each cell is two pixels: the colour the terminal shows in its upper and lower half.
std::error_code write_ppm(const CellBuffer& buffer, std::vector<unsigned char>& bytes) {
    bytes.clear();
    // Twice the cell rows: an 84 x 20 buffer gives the header P6, 84 40, 255.
    const std::string header = "P6\n" + std::to_string(buffer.width()) + " " +
                               std::to_string(2 * buffer.height()) + "\n255\n";
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (std::size_t py = 0; py < 2 * buffer.height(); ++py) {
        for (std::size_t x = 0; x < buffer.width(); ++x) {
            // Pixel row py lies in cell row py / 2; even rows take the upper half and odd rows the
            // lower.
            const CellHalves halves = shown_halves(*buffer.cell(x, py / 2));
            const Rgb c = py % 2 == 0 ? halves.upper : halves.lower;
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
        }
    }
    return write_bytes(STDOUT_FILENO, bytes);
}

int run_frames(const FramesRequest& request) {
    // One state and one buffer serve every time in order, so each frame is drawn on whatever state
    // the earlier frames left, as in a run.
    auto state = std::make_unique<DemoState>();
    CellBuffer buffer(request.width, request.height);
    // The renderer also persists across frames, which is why the ansi output is full for the first
    // frame and holds only changed cells after it.
    Renderer renderer(STDOUT_FILENO);
    std::vector<unsigned char> bytes;
    for (const float t : request.times) {
        // Cleared before each draw so nothing of the previous frame remains in the cell or picture
        // output.
        buffer.clear();
        const SyncValues sync = sync_values(t);
        draw_frame(*state, buffer, sync, t);
        std::error_code error;
        switch (request.format) {
        case Format::cells:
            error = write_cells(buffer, bytes);
            break;
        case Format::ppm:
            error = write_ppm(buffer, bytes);
            break;
        case Format::ansi:
            error = renderer.render(buffer);
            break;
        }
        // The first failed write ends the run with status 1; frames already written stay on
        // standard output.
        if (error) {
            std::fprintf(stderr, "termdemo-export: error: %s\n", error.message().c_str());
            return 1;
        }
    }
    return 0;
}

// Writes the four characters of the tag without its terminating zero.
void put_tag(std::vector<unsigned char>& bytes, const char (&tag)[5]) {
    bytes.insert(bytes.end(), tag, tag + 4);
}

// Low byte first, like every number in the WAV header.
void put_u16(std::vector<unsigned char>& bytes, std::uint16_t v) {
    bytes.insert(bytes.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
}

void put_u32(std::vector<unsigned char>& bytes, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<unsigned char>(v >> shift));
}

// A canonical 44-byte header (RIFF, a 16-byte fmt chunk, data) followed by the samples as
// little-endian IEEE floats.
std::vector<unsigned char> wav_bytes(const Track& track) {
    constexpr std::uint16_t IEEE_FLOAT = 3;
    constexpr std::uint16_t CHANNELS = 1;
    constexpr std::uint16_t BYTES_PER_SAMPLE = 4;
    // Four bytes per sample of the single channel; data_size is both the data chunk's length and
    // part of the RIFF size.
    const auto data_size = static_cast<std::uint32_t>(track.size() * BYTES_PER_SAMPLE);
    std::vector<unsigned char> bytes;
    bytes.reserve(44 + data_size);
    put_tag(bytes, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 4-byte WAVE tag, 24 bytes of fmt
    // chunk and 8 of data header, 36 in all, plus the samples.
    put_u32(bytes, 36 + data_size);
    put_tag(bytes, "WAVE");
    put_tag(bytes, "fmt ");
    put_u32(bytes, 16);
    put_u16(bytes, IEEE_FLOAT);
    put_u16(bytes, CHANNELS);
    put_u32(bytes, SAMPLE_RATE);
    put_u32(bytes, SAMPLE_RATE * CHANNELS * BYTES_PER_SAMPLE); // bytes per second
    put_u16(bytes, CHANNELS * BYTES_PER_SAMPLE);               // bytes per frame
    put_u16(bytes, 8 * BYTES_PER_SAMPLE);                      // bits per sample
    put_tag(bytes, "data");
    put_u32(bytes, data_size);
    // Each float's bits are written as an integer, so the file holds the exact samples in
    // little-endian order.
    for (const float sample : track)
        put_u32(bytes, std::bit_cast<std::uint32_t>(sample));
    return bytes;
}

int run_track(const std::string& path) {
    std::error_code error;
    // Creates or truncates the file; O_CLOEXEC keeps the descriptor out of any child process.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = {errno, std::system_category()};
    } else {
        // The track is rendered only once the file has opened.
        error = write_bytes(fd, wav_bytes(*render_track()));
        // A close failure is reported only when writing succeeded, so the first error is the one
        // shown.
        if (::close(fd) != 0 && !error) error = {errno, std::system_category()};
    }
    if (error) {
        std::fprintf(stderr, "termdemo-export: error: %s: %s\n", path.c_str(),
                     error.message().c_str());
        return 1;
    }
    return 0;
}

} // namespace

// argv[1] picks the command; usage errors end the process inside usage_error, which is why the
// last line needs no return.
int main(int argc, char** argv) {
    if (argc < 2) usage_error("missing command");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (command == "frames") return run_frames(parse_frames(argc, argv));
    if (command == "track") {
        // Options are checked before the count, so 'track --help' prints help and 'track --x
        // out.wav' is an unknown option rather than too many files.
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::fputs(HELP, stdout);
                return 0;
            }
            if (arg.starts_with("--")) usage_error("unknown option '" + arg + "'");
        }
        // Exactly one path: argc of 3 means argv[2] is the FILE.wav.
        if (argc < 3) usage_error("track needs the FILE.wav to write");
        if (argc > 3) usage_error("track takes one FILE.wav, got more");
        return run_track(argv[2]);
    }
    usage_error("unknown command '" + command + "'");
}
