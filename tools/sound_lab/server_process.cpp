/*
 * Runs a daemon as a child process with a given environment and stdin from /dev/null, sends its
 * stdout and stderr to a log file, and stops it on destruction. TempRoot gives each server a
 * unique temporary folder and removes it with its contents. ServerProcess reports a failed fork or
 * exec in failure() and reaps the child with non-blocking waitpid, setting pid_ to -1 once it is
 * reaped, so that running() and the destructor never signal or wait on a pid that is gone.
 */
#include "sound_lab/server_process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace termdemo::test {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

TempRoot::TempRoot(const std::string& prefix) {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempRoot::~TempRoot() {
    // The error code keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ServerProcess::ServerProcess(const std::vector<std::string>& args,
                             const std::vector<std::string>& env, std::string log)
    : log_(std::move(log)) {
    // argv and envp are built before fork, so the child only uses pointers into strings that
    // outlive its exec call.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    // O_CLOEXEC closes these originals at exec; the copies made by dup2 onto 0, 1 and 2 stay open.
    // O_TRUNC starts each run's log empty.
    const int log_fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only what is safe between fork and exec. The daemon goes with the process that
        // started it, even when that one is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (log_fd >= 0) {
            ::dup2(log_fd, STDOUT_FILENO);
            ::dup2(log_fd, STDERR_FILENO);
        }
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        // Exit code 127 after a failed exec is the signal the parent checks below.
        const char message[] = "exec failed\n";
        const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        ::_exit(127);
    }
    // errno is saved before close() calls, which could change it.
    const int fork_error = errno;
    if (log_fd >= 0) ::close(log_fd);
    if (null_fd >= 0) ::close(null_fd);
    if (pid_ < 0) {
        pid_ = -1;
        failure_ = args[0] + " could not be started (" + std::strerror(fork_error) + ")";
        return;
    }
    // A program that is not installed: the child could not exec it. One that ended at once
    // is found by running().
    std::this_thread::sleep_for(50ms);
    int status = 0;
    // After 50 ms, a child that already exited is reaped here. Exit 127 means the program could
    // not be executed; any other early exit leaves failure() empty, with pid_ at -1, so running()
    // returns false.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            failure_ = args[0] + " could not be started (not installed?); `make test-deps` " +
                       "installs it";
        }
    }
}

// Sends SIGTERM and polls for 5 s, then sends SIGKILL and waits without a limit. A pid of -1 means
// the child was never started or was already reaped.
ServerProcess::~ServerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = steady_clock::now() + 5s;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Reaps the child if it has exited, so a later call or the destructor never touches its pid again.
bool ServerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
}

std::string ServerProcess::log() const {
    return read_text(log_);
}

std::vector<std::string> server_environment(const std::vector<std::string>& ours,
                                            const std::vector<std::string>& dropped) {
    const auto replaced = [&](const std::string& entry) {
        // The name keeps its '='; for example, "HOME=/x" gives "HOME=", so HOMEDIR is not matched.
        // An entry with no '=' gives an empty name, which any non-empty `ours` matches, so it is
        // dropped.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& own : ours)
            if (own.starts_with(name)) return true;
        for (const std::string& drop : dropped)
            if (name == drop + "=") return true;
        return false;
    };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry)) entries.emplace_back(*entry);
    }
    // `ours` goes last, so each of its names appears once, with its own value.
    entries.insert(entries.end(), ours.begin(), ours.end());
    return entries;
}

// Reads the whole file; a missing file gives an empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace termdemo::test
