// A temporary HOME whose ALSA configuration routes the default playback device into a raw
// file over the null device, so that a test can read back exactly what was played.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace termdemo::test {

// The file holds a frame once a device buffer (400 ms, 17,640 frames) more has been written
// after it; the rest follows when the stream is dropped or closed.
inline constexpr std::size_t FILE_DEVICE_LAG_FRAMES = 17'640;

class SoundFileDevice {
  public:
    enum class Kind {
        float_samples, // the default device takes float samples into the file
        int16_samples, // the default device takes 16-bit integers only
        missing_card,  // the default device is a card that does not exist
        failing,       // the default device opens, but fails every write with an error
    };

    explicit SoundFileDevice(Kind kind = Kind::float_samples);
    ~SoundFileDevice();
    SoundFileDevice(const SoundFileDevice&) = delete;
    SoundFileDevice& operator=(const SoundFileDevice&) = delete;

    [[nodiscard]] const std::string& home() const { return home_; }
    // The variables for a program to play into the device: HOME, and a runtime folder and a
    // sound server address of its own, so that ALSA's check for a running PulseAudio (the
    // machine's configuration makes it at every open) finds none and leaves nothing behind.
    [[nodiscard]] std::vector<std::string> environment() const;
    [[nodiscard]] const std::string& raw_path() const { return raw_path_; }

    // Bytes in the file so far (0 before the device has written any).
    [[nodiscard]] std::size_t raw_bytes() const;
    [[nodiscard]] std::vector<float> float_samples() const;
    [[nodiscard]] std::vector<std::int16_t> int16_samples() const;

    // Waits until the file holds at least `bytes`; false when `limit` passes first.
    [[nodiscard]] bool wait_for_bytes(std::size_t bytes, std::chrono::seconds limit) const;

  private:
    std::string home_;
    std::string raw_path_;
};

// The variables for a program that must not play: its default device names a card that does
// not exist, so it runs visual-only whatever the machine's own sound setup. The folder lasts
// as long as the test process.
[[nodiscard]] std::vector<std::string> no_sound_environment();

// Points HOME at `home` for the scope, making ALSA read its configuration afresh on entry
// and on exit.
class ScopedHome {
  public:
    explicit ScopedHome(const std::string& home);
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

  private:
    std::string previous_;
    bool had_previous_ = false;
};

} // namespace termdemo::test
