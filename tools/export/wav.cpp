#include "export/wav.hpp"

#include "export/io.hpp"
#include "export/unfinished_file.hpp"
#include "music/synth.hpp"
#include "platform/io_result.hpp"

#include <bit>
#include <cstdint>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace termdemo {

namespace {

void put_tag(std::vector<unsigned char>& bytes, const char (&tag)[5]) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(tag[i]));
}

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
    const auto data_size = static_cast<std::uint32_t>(track.size() * BYTES_PER_SAMPLE);
    std::vector<unsigned char> bytes;
    bytes.reserve(44 + data_size);
    put_tag(bytes, "RIFF");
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
    for (const float sample : track)
        put_u32(bytes, std::bit_cast<std::uint32_t>(sample));
    return bytes;
}

} // namespace

namespace {

// Writes the bytes to the file at `path`, opened as it is: for a device or a pipe.
std::error_code write_in_place(const std::string& path, std::span<const unsigned char> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return last_system_error();
    std::error_code error = write_bytes(fd, bytes);
    if (::close(fd) != 0 && !error) error = last_system_error();
    return error;
}

// Writes the bytes under a temporary name beside `path` and gives the file its name once
// they are all written, so that a failed or interrupted export leaves no file.
std::error_code write_whole_file(UnfinishedFile& file, std::span<const unsigned char> bytes) {
    const int fd = ::open(file.temporary_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return last_system_error();
    std::error_code error = write_bytes(fd, bytes);
    if (::close(fd) != 0 && !error) error = last_system_error();
    if (error) return error;
    return file.commit();
}

// Whether `path` names something other than a regular file, such as /dev/stdout.
bool is_special_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

} // namespace

int run_track(const std::string& path) {
    std::error_code error;
    try {
        if (is_special_file(path)) {
            error = write_in_place(path, wav_bytes(*render_track()));
        } else {
            // Made first, so that an interrupted rendering leaves no file either.
            UnfinishedFile file(path);
            error = write_whole_file(file, wav_bytes(*render_track()));
        }
    } catch (const std::system_error& failure) {
        error = failure.code();
    }
    if (error) {
        report_error(path + ": " + error.message());
        return 1;
    }
    return 0;
}

} // namespace termdemo
