/*
 * Wraps either a PulseAudio server or a PipeWire server behind one interface. The constructor
 * fills exactly one of the two optionals, and every accessor forwards to whichever one is set. The
 * two PipeWire stacks differ only in the ALSA path handed to the server.
 */
#include "sound_lab/sound_stack.hpp"

namespace termdemo::test {

const char* name(Stack stack) {
    switch (stack) {
    case Stack::pulseaudio:
        return "pulseaudio";
    case Stack::pipewire_plugin:
        return "pipewire-plugin";
    case Stack::pipewire_pulse:
        return "pipewire-pulse";
    }
    // Reached only for a value outside the three enumerators, which gets an empty name.
    return "";
}

const char* server_name(Stack stack) {
    return stack == Stack::pulseaudio ? "pulseaudio" : "pipewire";
}

SoundStack::SoundStack(Stack stack, int rate, const std::string& plugin_dir, int quantum)
    : stack_(stack) {
    if (stack == Stack::pulseaudio) {
        pulse_.emplace();
    } else {
        pipewire_.emplace(stack == Stack::pipewire_plugin ? PipeWireServer::AlsaPath::plugin
                                                          : PipeWireServer::AlsaPath::pulse,
                          rate, plugin_dir, quantum);
    }
}

const std::string& SoundStack::failure() const {
    // Tests pulse_ first: pipewire_ is always set when pulse_ is not, because the constructor
    // emplaces one of them.
    return pulse_ ? pulse_->failure() : pipewire_->failure();
}

std::vector<std::string> SoundStack::environment() const {
    return pulse_ ? pulse_->environment() : pipewire_->environment();
}

std::unique_ptr<SoundRecorder> SoundStack::record() const {
    if (pulse_) return std::make_unique<PulseRecorder>(*pulse_);
    return std::make_unique<PipeWireRecorder>(*pipewire_);
}

std::vector<pid_t> SoundStack::pids() const {
    if (pulse_) return {pulse_->pid()};
    return pipewire_->pids();
}

std::string SoundStack::logs() const {
    return pipewire_ ? pipewire_->logs() : std::string();
}

} // namespace termdemo::test
