// A sound server that takes every connection and never answers: a listening socket that
// nobody accepts from, at the address a temporary HOME's ALSA configuration sends the default
// device to (through the PulseAudio plugin). A client's open waits there until its own
// timeout, as it does with a server that hangs after a suspend.
#pragma once

#include <string>
#include <vector>

namespace termdemo::test {

class SilentSoundServer {
  public:
    SilentSoundServer();
    ~SilentSoundServer();
    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

    // Why the socket could not be set up; empty when it listens.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // "HOME=...", "XDG_RUNTIME_DIR=..." and "PULSE_SERVER=...", for the program to play there.
    [[nodiscard]] std::vector<std::string> environment() const;

  private:
    std::string root_;
    int socket_ = -1;
    std::string failure_;
};

} // namespace termdemo::test
