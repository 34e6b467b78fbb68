/*
 * Makes a temporary home whose .asoundrc redefines ALSA's default PCM according to a Kind, and
 * reads back the raw file that the file plugin writes there. The file device passes samples to the
 * null PCM and copies them into played.raw; the int16 kind puts a linear conversion to S16_LE in
 * front of it. Samples are read back by reinterpreting the file's bytes. ScopedHome swaps HOME
 * within this process and frees ALSA's cached global configuration on both sides, so the next open
 * rereads it.
 */
#include "support/sound_file_device.hpp"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace termdemo::test {

namespace {

std::string make_temp_dir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "termdemo-sound-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string file_device(const std::string& path) {
    return "{ type file; slave.pcm \"null\"; file \"" + path + "\"; format \"raw\" }";
}

std::string configuration(SoundFileDevice::Kind kind, const std::string& raw_path) {
    switch (kind) {
    case SoundFileDevice::Kind::float_samples:
        return "pcm.!default " + file_device(raw_path) + "\n";
    case SoundFileDevice::Kind::int16_samples:
        return "pcm.!default { type linear; slave { pcm " + file_device(raw_path) +
               "; format S16_LE } }\n";
    case SoundFileDevice::Kind::missing_card:
        return "pcm.!default { type hw; card 31 }\n";
    case SoundFileDevice::Kind::failing:
        // /dev/full accepts an open but fails every write with ENOSPC, so the device opens and
        // then errors.
        return "pcm.!default " + file_device("/dev/full") + "\n";
    }
    // Unreached for the listed kinds; an empty configuration means no .asoundrc is written.
    return {};
}

std::vector<char> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename Sample>
std::vector<Sample> samples_of(const std::vector<char>& bytes) {
    // When the file size is not a multiple of the sample size, a trailing partial sample is
    // dropped.
    std::vector<Sample> samples(bytes.size() / sizeof(Sample));
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
    return samples;
}

} // namespace

SoundFileDevice::SoundFileDevice(Kind kind)
    : home_(make_temp_dir()), raw_path_(home_ + "/played.raw") {
    const std::string config = configuration(kind, raw_path_);
    if (!config.empty()) std::ofstream(home_ + "/.asoundrc") << config;
}

std::vector<std::string> SoundFileDevice::environment() const {
    return {"HOME=" + home_, "XDG_RUNTIME_DIR=" + home_, "PULSE_SERVER=unix:" + home_ + "/none"};
}

std::vector<std::string> no_sound_environment() {
    // Built once on the first call and kept until the process exits, so its folder outlives every
    // test.
    static const SoundFileDevice none(SoundFileDevice::Kind::missing_card);
    return none.environment();
}

SoundFileDevice::~SoundFileDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

std::size_t SoundFileDevice::raw_bytes() const {
    struct stat st {};
    // A file that does not exist yet counts as empty.
    if (::stat(raw_path_.c_str(), &st) != 0) return 0;
    return static_cast<std::size_t>(st.st_size);
}

std::vector<float> SoundFileDevice::float_samples() const {
    return samples_of<float>(read_bytes(raw_path_));
}

std::vector<std::int16_t> SoundFileDevice::int16_samples() const {
    return samples_of<std::int16_t>(read_bytes(raw_path_));
}

bool SoundFileDevice::wait_for_bytes(std::size_t bytes, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms. The deadline is checked only after a short read, so a file already large
    // enough returns true even with a zero limit.
    while (raw_bytes() < bytes) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ScopedHome::ScopedHome(const std::string& home) {
    if (const char* previous = std::getenv("HOME")) {
        previous_ = previous;
        had_previous_ = true;
    }
    ::setenv("HOME", home.c_str(), 1);
    snd_config_update_free_global();
}

ScopedHome::~ScopedHome() {
    if (had_previous_) {
        ::setenv("HOME", previous_.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    snd_config_update_free_global();
}

} // namespace termdemo::test
