// The ffmpeg program as the video encoder: raw RGB frames go to its standard input, the
// float samples to a second pipe (its fd 3) from a thread of their own, so that ffmpeg can
// read the two interleaved as it likes. What ffmpeg says goes into an anonymous in-memory
// file and is shown only when it fails.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <thread>
#include <vector>

namespace termdemo {

struct EncoderSettings {
    std::string program;    // the ffmpeg executable
    std::string output;     // the file ffmpeg writes
    std::size_t width = 0;  // in pixels
    std::size_t height = 0; // in pixels
    unsigned fps = 0;
    bool lossless = false; // FFV1 in RGB + float PCM in Matroska; else H.264 + AAC in MP4
};

// The ffmpeg on PATH, or nothing.
[[nodiscard]] std::optional<std::string> find_ffmpeg();

class Encoder {
  public:
    // Starts ffmpeg and begins writing `samples` (which must outlive the encoder). ffmpeg
    // runs in a process group of its own, so a Ctrl-C on the terminal reaches only us, and
    // dies with us. Throws std::system_error when it cannot start.
    Encoder(const EncoderSettings& settings, std::span<const float> samples);
    // Stops ffmpeg if it still runs.
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    // Sends one frame; an error means that the frame did not reach ffmpeg.
    [[nodiscard]] std::error_code write_frame(std::span<const unsigned char> rgb);

    // Ends the input and waits for ffmpeg; `before_reap` runs once it has ended, while its
    // process id is still ours. Nothing when it succeeded and took every frame and sample;
    // otherwise how ffmpeg failed, with the last lines it wrote, or else which write to it
    // failed.
    [[nodiscard]] std::optional<std::string> finish(const std::function<void()>& before_reap);

  private:
    void write_samples(std::span<const float> samples) noexcept;
    void stop() noexcept;
    [[nodiscard]] std::string last_lines() const;

    pid_t pid_ = -1;
    int video_ = -1;
    int audio_ = -1;
    int log_ = -1;
    int picture_error_ = 0; // errno of the first failed write of a frame
    int sound_error_ = 0;   // errno of a failed write of the samples, set by their thread
    std::thread audio_thread_;
};

} // namespace termdemo
