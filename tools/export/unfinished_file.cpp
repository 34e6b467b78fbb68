#include "export/unfinished_file.hpp"

#include "platform/signals_held.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace termdemo {

namespace {

// What the signal handler needs, set before the handlers go in.
char pending_path[4096];
std::atomic<bool> pending{false};
// Set while the file is being made and its name recorded: an internal error on another thread
// at that moment waits the few instructions until the name is there to remove.
std::atomic<bool> creating{false};
std::atomic<pid_t> writer_pid{-1};

std::array<struct sigaction, TERMINATION_SIGNALS.size()> previous_actions;
std::array<bool, TERMINATION_SIGNALS.size()> handler_installed{};

extern "C" void on_termination_signal(int signal_number) {
    abandon_unfinished_file();
    // SA_RESETHAND has put the default action back; the signal is blocked until this
    // handler returns, and then ends the process.
    ::raise(signal_number);
}

void install_handlers() {
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : TERMINATION_SIGNALS)
        sigaddset(&action.sa_mask, signal_number);
    for (std::size_t i = 0; i < TERMINATION_SIGNALS.size(); ++i) {
        handler_installed[i] = false;
        if (::sigaction(TERMINATION_SIGNALS[i], nullptr, &previous_actions[i]) != 0) continue;
        if (previous_actions[i].sa_handler == SIG_IGN) continue; // ignored stays ignored
        handler_installed[i] = ::sigaction(TERMINATION_SIGNALS[i], &action, nullptr) == 0;
    }
}

void remove_handlers() noexcept {
    for (std::size_t i = 0; i < TERMINATION_SIGNALS.size(); ++i) {
        if (!handler_installed[i]) continue;
        ::sigaction(TERMINATION_SIGNALS[i], &previous_actions[i], nullptr);
        handler_installed[i] = false;
    }
}

// "dir/.name.XXXXXX" beside "dir/name".
std::string temporary_pattern(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name) + "." + path.substr(name) + ".XXXXXX";
}

// The mode a newly created file gets: 0666 less the umask.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

void abandon_unfinished_file() noexcept {
    // Only kill(2), waitpid(2) and unlink(2): async-signal-safe.
    const int saved_errno = errno;
    while (creating.load()) {
    }
    const pid_t writer = writer_pid.exchange(-1);
    if (writer > 0) {
        ::kill(writer, SIGKILL);
        while (::waitpid(writer, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (pending.exchange(false)) ::unlink(pending_path);
    errno = saved_errno;
}

UnfinishedFile::UnfinishedFile(const std::string& path)
    : path_(path), temporary_(temporary_pattern(path)) {
    if (temporary_.size() >= sizeof pending_path) {
        throw std::system_error(ENAMETOOLONG, std::system_category(), path);
    }
    const SignalsHeld held(TERMINATION_SIGNALS);
    creating.store(true);
    const int fd = ::mkstemp(temporary_.data());
    if (fd < 0) {
        const int error = errno;
        creating.store(false);
        throw std::system_error(error, std::system_category(), path);
    }
    std::memcpy(pending_path, temporary_.c_str(), temporary_.size() + 1);
    pending.store(true);
    creating.store(false);
    ::fchmod(fd, new_file_mode());
    ::close(fd);
    install_handlers();
}

UnfinishedFile::~UnfinishedFile() {
    const SignalsHeld held(TERMINATION_SIGNALS);
    pending.store(false);
    writer_pid.store(-1);
    remove_handlers();
    if (!committed_) ::unlink(temporary_.c_str());
}

void UnfinishedFile::watch(pid_t writer) noexcept {
    writer_pid.store(writer);
}

void UnfinishedFile::forget_writer() noexcept {
    writer_pid.store(-1);
}

std::error_code UnfinishedFile::commit() {
    const SignalsHeld held(TERMINATION_SIGNALS);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        return {errno, std::system_category()};
    }
    committed_ = true;
    pending.store(false);
    return {};
}

} // namespace termdemo
