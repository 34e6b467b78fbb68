#include "export/wav.hpp"

#include "export/io.hpp"
#include "music/synth.hpp"

#include <bit>
#include <cstdint>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace termdemo {

namespace {

void put_tag(std::vector<unsigned char>& bytes, const char (&tag)[5]) {
    bytes.insert(bytes.end(), tag, tag + 4);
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

int run_track(const std::string& path) {
    std::error_code error;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = last_error();
    } else {
        error = write_bytes(fd, wav_bytes(*render_track()));
        if (::close(fd) != 0 && !error) error = last_error();
    }
    if (error) {
        report_error(path + ": " + error.message());
        return 1;
    }
    return 0;
}

} // namespace termdemo
