/*
 * Sets up a temporary folder that holds a home whose ALSA configuration sends the default PCM and
 * control device to the PulseAudio plugin, and a Unix socket listening at the folder's native path
 * that nothing ever accepts from. When the socket cannot be made, the constructor records why in
 * failure_ instead of throwing. environment() points HOME, XDG_RUNTIME_DIR and PULSE_SERVER at the
 * folder, and the destructor closes the socket and removes the folder.
 */
#include "support/silent_sound_server.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace termdemo::test {

namespace {

std::string make_temp_dir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "termdemo-silent-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

} // namespace

SilentSoundServer::SilentSoundServer() : root_(make_temp_dir()) {
    std::filesystem::create_directories(root_ + "/home");
    std::ofstream(root_ + "/home/.asoundrc") << "pcm.!default { type pulse }\n"
                                                "ctl.!default { type pulse }\n";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = root_ + "/native";
    // sun_path must hold the path and its terminating NUL, so a path exactly its size is refused
    // too.
    if (path.size() >= sizeof address.sun_path) {
        failure_ = "socket path too long: " + path;
        return;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The backlog completes connections that are never accepted.
    if (socket_ < 0 ||
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 64) != 0) {
        failure_ = "cannot listen on " + path + ": " + std::strerror(errno);
    }
}

SilentSoundServer::~SilentSoundServer() {
    if (socket_ >= 0) ::close(socket_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> SilentSoundServer::environment() const {
    return {"HOME=" + root_ + "/home", "XDG_RUNTIME_DIR=" + root_,
            "PULSE_SERVER=unix:" + root_ + "/native"};
}

} // namespace termdemo::test
