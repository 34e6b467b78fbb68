#include "audio/output.hpp"

namespace termdemo {

struct AudioOutput::Device {};

AudioOutput::AudioOutput(std::unique_ptr<Device> device) : device_(std::move(device)) {}
AudioOutput::~AudioOutput() = default;

std::unique_ptr<AudioOutput> open_audio(SharedTrack /*track*/) { return nullptr; }

std::optional<std::string> seek_audio(AudioOutput& /*output*/, std::chrono::nanoseconds /*target*/) {
    return std::nullopt;
}

} // namespace termdemo
