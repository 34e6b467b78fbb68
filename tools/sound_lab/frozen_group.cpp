/*
 * Manages one cgroup v1 freezer group for the lifetime of a FrozenGroup. The constructor makes a
 * uniquely named directory under the freezer root, or records why it could not; add writes process
 * ids into that group's cgroup.procs. freeze_for forks a child that leaves the group, writes
 * FROZEN, sleeps and writes THAWED, while the parent waits for it to exit. The destructor thaws
 * the group, moves each listed member back to the root group and removes the directory. An empty
 * path_ marks a group that was never made, and the methods then do nothing, returning false or
 * zero.
 */
#include "sound_lab/frozen_group.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace termdemo::test {

namespace {

using std::chrono::steady_clock;

constexpr const char* FREEZER_ROOT = "/sys/fs/cgroup/freezer";

// Writes `text` to a control file with one system call, async-signal-safe enough for a child
// of a threaded process.
bool write_control(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A short write counts as failure.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

std::string read_control(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

FrozenGroup::FrozenGroup() {
    // Tests for the root's cgroup.procs file rather than only the directory.
    if (!std::filesystem::exists(std::string(FREEZER_ROOT) + "/cgroup.procs")) {
        failure_ =
            "not run: this kernel offers no cgroup v1 freezer at " + std::string(FREEZER_ROOT);
        return;
    }
    // The pid and a per-process counter make each name unique; for example, the second group made
    // by process 4242 is termdemo-4242-1.
    static int made = 0;
    path_ = std::string(FREEZER_ROOT) + "/termdemo-" + std::to_string(::getpid()) + "-" +
            std::to_string(made++);
    std::error_code error;
    // create_directory also returns false when the directory already exists; clearing path_ makes
    // the object behave as a failed group.
    if (!std::filesystem::create_directory(path_, error)) {
        failure_ = "not run: cannot make the freezer group " + path_ + ": " + error.message();
        path_.clear();
    }
}

FrozenGroup::~FrozenGroup() {
    if (path_.empty()) return;
    // The group is thawed and its members are moved to the root first, because a cgroup directory
    // can only be removed once it has no processes.
    write_control(path_ + "/freezer.state", "THAWED");
    std::istringstream procs(read_control(path_ + "/cgroup.procs"));
    for (std::string pid; std::getline(procs, pid);) {
        // One id is written per call, since cgroup.procs takes one process per write.
        write_control(std::string(FREEZER_ROOT) + "/cgroup.procs", pid);
    }
    ::rmdir(path_.c_str());
}

bool FrozenGroup::add(pid_t pid) {
    return !path_.empty() && write_control(path_ + "/cgroup.procs", std::to_string(pid));
}

bool FrozenGroup::add_this_process() {
    return add(::getpid());
}

std::chrono::nanoseconds FrozenGroup::freeze_for(std::chrono::nanoseconds duration) {
    if (path_.empty()) return {};
    const std::string state = path_ + "/freezer.state";
    const std::string root_procs = std::string(FREEZER_ROOT) + "/cgroup.procs";
    const std::string frozen = "FROZEN";
    const std::string thawed = "THAWED";
    timespec nap{};
    // The duration is split for timespec; for example, 60 ms becomes 0 s and 60,000,000 ns.
    nap.tv_sec = static_cast<time_t>(duration.count() / 1'000'000'000);
    nap.tv_nsec = static_cast<long>(duration.count() % 1'000'000'000);
    // Time is taken before fork, so the result includes the fork and the child's writes as well as
    // the sleep.
    const steady_clock::time_point before = steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        // Outside the group, so that it is not frozen with it (no allocation after fork()).
        char pid[24];
        // The pid is formatted by hand, right to left, into a stack buffer, since nothing may
        // allocate in the child.
        char* end = pid + sizeof pid;
        char* digits = end;
        for (pid_t left = ::getpid(); left > 0; left /= 10)
            *--digits = static_cast<char>('0' + left % 10);
        // The child leaves the group before freezing it, so it is not frozen itself and can write
        // THAWED even when the parent is a member.
        write_control(root_procs, std::string_view(digits, static_cast<std::size_t>(end - digits)));
        write_control(state, frozen);
        ::nanosleep(&nap, nullptr);
        write_control(state, thawed);
        ::_exit(0);
    }
    // If fork fails, no freeze happens and only the brief elapsed time is returned.
    if (child > 0) {
        int status = 0;
        // Retries the wait when a signal interrupts it.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return steady_clock::now() - before;
}

} // namespace termdemo::test
