/*
 * Runs a program to its end with standard input from /dev/null, and standard output and error read
 * through close-on-exec pipes (or output written to a given file), then reports its status.
 * is_usage_error checks such a result. read_both drains both pipes together, so the child never
 * blocks on one full pipe while the parent waits on the other. A signal death is reported as 128
 * plus the signal number, as a shell does.
 */
#include "support/run_program.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace termdemo::test {

namespace {

// Reads both pipes until both are at their end.
void read_both(int out_fd, int err_fd, std::string& out, std::string& err) {
    // poll ignores an fd of -1, so a missing output pipe (output going to a file) is skipped.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    char chunk[65536];
    int open_count = (out_fd >= 0) + (err_fd >= 0);
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // revents also reports POLLHUP; read then returns 0 and the pipe is closed below.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            // A pipe is finished at end of file or on a read error other than EINTR; it is closed
            // and set to -1 so poll no longer watches it.
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

} // namespace

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const char* stdout_path) {
    ProgramResult result;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2];
    // out_pipe stays at -1 when output goes to a file, and the closing steps and read_both rely on
    // that.
    if (stdout_path == nullptr && ::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return result;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // In the child, dup2 clears close-on-exec on the copies, so only descriptors 0 to 2
        // survive execv; status 127 reports a failed setup or exec.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = stdout_path != nullptr ? ::open(stdout_path, O_WRONLY) : out_pipe[1];
        if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(err_pipe[1], STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent closes its write ends so that read_both sees end of file once the child and its
    // descendants have closed theirs.
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        if (out_pipe[0] >= 0) ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return result;
    }
    read_both(out_pipe[0], err_pipe[0], result.out, result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    // For example, a child killed by SIGKILL (9) gives status 137.
    if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
    return result;
}

::testing::AssertionResult is_usage_error(const ProgramResult& result, std::string_view prefix) {
    if (result.status != 2) return ::testing::AssertionFailure() << "status " << result.status;
    if (!result.out.empty()) return ::testing::AssertionFailure() << "output: " << result.out;
    // Exactly one newline, and at the end: "usage: x\n" passes, "usage: x" and "a\nb\n" do not.
    const bool one_line =
        std::count(result.err.begin(), result.err.end(), '\n') == 1 && result.err.ends_with('\n');
    if (!result.err.starts_with(prefix) || !one_line) {
        return ::testing::AssertionFailure()
               << "not one line starting '" << prefix << "': " << result.err;
    }
    return ::testing::AssertionSuccess();
}

} // namespace termdemo::test
