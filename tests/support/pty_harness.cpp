/*
 * Runs a test child on a pseudo-terminal. start opens the terminal at the requested size, sets up
 * optional pipes for stderr and stdout (and a report pipe in job mode), and forks. In the child it
 * prepares the session and standard streams before running the body. The parent keeps the master
 * side and the pipe read ends non-blocking. collect_until polls them and appends to output_,
 * error_output_ and pipe_output_, while reap records the exit status once. read_until,
 * keeps_running_for and wait combine the two in steps of at most 50 ms until a condition, the
 * child's end or a deadline. The destructor kills and reaps whatever still runs.
 */
#include "support/pty_harness.hpp"

#include "support/job_leader.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace termdemo::test {

namespace {

// Reads the flags with `get` and writes them back with `flag` added; used for both descriptor
// flags (FD_CLOEXEC) and status flags (O_NONBLOCK).
void set_flag(int fd, int get, int set, int flag) {
    const int flags = ::fcntl(fd, get);
    ::fcntl(fd, set, flags | flag);
}

// Appends what can be read from `fd` now. Returns false at its end (or on an error).
bool read_available(int fd, std::string& into) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            into.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The non-blocking descriptor is drained for now but not at its end.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false; // 0: end of a pipe; EIO: every holder of the terminal's slave side is gone
    }
}

// Resets to -1, so closing again does nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// In the child: the terminal or pipes as standard streams, a clean signal state, the
// requested limits and environment.
void prepare_child(int slave, int output_pipe, int error_pipe,
                   std::initializer_list<int> parent_ends, const PtyOptions& options) {
    // The child closes the parent's ends, so a pipe reaches its end once the child's write side
    // closes.
    for (const int fd : parent_ends) {
        if (fd >= 0) ::close(fd);
    }
    ::setsid();
    // setsid leaves the child in a new session with no terminal; the slave becomes its controlling
    // terminal only when asked.
    if (options.controlling_terminal) ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(output_pipe >= 0 ? output_pipe : slave, STDOUT_FILENO);
    ::dup2(error_pipe >= 0 ? error_pipe : slave, STDERR_FILENO);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Handlers are reset because signals ignored in the parent would stay ignored across exec.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP)
            std::signal(signal_number, SIG_DFL);
    }
    if (options.ignore_sighup) std::signal(SIGHUP, SIG_IGN);

    // A crashing child leaves no core file.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (options.address_space_limit != 0) {
        const rlimit limit{options.address_space_limit, options.address_space_limit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    // Each entry is NAME=value; an entry without '=' sets the whole entry as a name with an empty
    // value. Existing values are overwritten.
    for (const std::string& entry : options.environment) {
        const std::size_t equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(),
                 equals == std::string::npos ? "" : entry.substr(equals + 1).c_str(), 1);
    }
}

} // namespace

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    if (status.signal != 0)
        return out << "killed by signal " << status.signal << " (" << ::strsignal(status.signal)
                   << ")";
    return out << "exit status " << status.code;
}

ExitStatus death_by(int signal) {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer these crash signals are caught and reported, and the process exits
    // with status 1, so that is the expected ending.
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE) return ExitStatus::exited(1);
#endif
    return ExitStatus::killed_by(signal);
}

PtyProcess PtyProcess::start(const std::function<void()>& child_main, const PtyOptions& options) {
    PtyProcess process;
    process.controlling_terminal_ = options.controlling_terminal;
    int slave = -1;
    winsize size{};
    size.ws_col = options.cols;
    size.ws_row = options.rows;
    // On failure the process is returned without forking.
    if (::openpty(&process.master_, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return process;
    }
    ::tcgetattr(process.master_, &process.mode_before_);

    int error_pipe[2] = {-1, -1};
    int output_pipe[2] = {-1, -1};
    // With stderr_unread the read end is closed at once, so nothing collects the child's errors.
    if (!options.stderr_to_terminal) ::pipe2(error_pipe, O_CLOEXEC);
    if (options.stderr_unread) close_fd(error_pipe[0]);
    if (options.stdout_to_pipe) ::pipe2(output_pipe, O_CLOEXEC);
    // Close-on-exec on both sides, so an exec'd program keeps the terminal only through its dup2'd
    // standard streams.
    set_flag(process.master_, F_GETFD, F_SETFD, FD_CLOEXEC);
    set_flag(slave, F_GETFD, F_SETFD, FD_CLOEXEC);

    int job_report[2] = {-1, -1};
    if (options.as_job) ::pipe2(job_report, O_CLOEXEC);

    // Flushes stdio buffers so they are not written twice, once by each process.
    std::fflush(nullptr);
    process.pid_ = ::fork();
    if (process.pid_ == 0) {
        prepare_child(slave, output_pipe[1], error_pipe[1],
                      {process.master_, output_pipe[0], error_pipe[0], job_report[0]}, options);
        // lead_job never returns; it ends as the job ends.
        if (options.as_job) lead_job(child_main, job_report[1]);
        child_main();
        ::_exit(127);
    }
    ::close(slave);
    if (options.as_job) {
        close_fd(job_report[1]);
        // Blocks until the leader reports the job's pid, which kill, stop_job and the destructor
        // aim at.
        if (::read(job_report[0], &process.job_, sizeof process.job_) != sizeof process.job_) {
            ADD_FAILURE() << "the job did not start";
        }
        close_fd(job_report[0]);
    }
    // The parent closes its write ends, so reading sees the end of a pipe once the child's copies
    // close.
    close_fd(error_pipe[1]);
    close_fd(output_pipe[1]);
    process.error_pipe_ = error_pipe[0];
    process.output_pipe_ = output_pipe[0];
    for (const int fd : {process.master_, process.error_pipe_, process.output_pipe_}) {
        if (fd >= 0) set_flag(fd, F_GETFL, F_SETFL, O_NONBLOCK);
    }
    if (process.pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    return process;
}

PtyProcess PtyProcess::run(const std::vector<std::string>& argv, const PtyOptions& options) {
    // argv is used by reference; this is sound because the child runs the lambda before start
    // returns. execv does not search PATH, so argv[0] must be a path; when exec fails, start exits
    // with 127.
    return start(
        [&argv] {
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            std::perror("execv");
        },
        options);
}

PtyProcess PtyProcess::fork(const std::function<int()>& body, const PtyOptions& options) {
    // The body's return value becomes the child's exit status.
    return start([&body] { ::_exit(body()); }, options);
}

// The moved-from process is left with -1 descriptors and pids, so its destructor does nothing.
PtyProcess::PtyProcess(PtyProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), job_(std::exchange(other.job_, -1)),
      controlling_terminal_(other.controlling_terminal_), reaped_(other.reaped_),
      status_(other.status_), master_(std::exchange(other.master_, -1)),
      master_drained_(other.master_drained_), error_pipe_(std::exchange(other.error_pipe_, -1)),
      output_pipe_(std::exchange(other.output_pipe_, -1)), output_(std::move(other.output_)),
      error_output_(std::move(other.error_output_)), pipe_output_(std::move(other.pipe_output_)),
      mode_before_(other.mode_before_) {}

PtyProcess::~PtyProcess() {
    // The whole job group is killed, not only the leader.
    if (job_ > 0) ::kill(-job_, SIGKILL);
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    close_fd(master_);
    close_fd(error_pipe_);
    close_fd(output_pipe_);
}

void PtyProcess::send(std::string_view bytes) {
    while (!bytes.empty() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            // The master is non-blocking, so EAGAIN is retried until the terminal takes the bytes.
            if (errno == EINTR || errno == EAGAIN) continue;
            ADD_FAILURE() << "writing to the terminal: " << std::strerror(errno);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtyProcess::resize(std::uint16_t cols, std::uint16_t rows) {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    ::ioctl(master_, TIOCSWINSZ, &size);
    // A controlling terminal signals its foreground process group itself.
    if (!controlling_terminal_) kill(SIGWINCH);
}

void PtyProcess::kill(int signal) {
    // In job mode the signal goes to the job's pid; otherwise to the child.
    if (pid_ > 0 && !reaped_) ::kill(job_ > 0 ? job_ : pid_, signal);
}

void PtyProcess::stop_job() {
    // Stops the whole job group, as Ctrl-Z at a terminal would.
    if (job_ > 0 && !reaped_) ::kill(-job_, SIGTSTP);
}

void PtyProcess::continue_job() {
    // Asks the leader through SIGUSR1; it returns the terminal to the job and sends SIGCONT.
    if (job_ > 0 && !reaped_) ::kill(pid_, SIGUSR1);
}

void PtyProcess::close_terminal() {
    close_fd(master_);
}

termios PtyProcess::mode_now() const {
    termios mode{};
    if (master_ < 0 || ::tcgetattr(master_, &mode) != 0) {
        ADD_FAILURE() << "the terminal's mode cannot be read";
    }
    return mode;
}

// Returns false when nothing is left to watch. It returns true on the deadline, or after one round
// of reading when return_early is set. A drained master is only flagged, not closed, so resize and
// mode_now keep working.
bool PtyProcess::collect_until(std::chrono::steady_clock::time_point deadline, bool return_early) {
    for (;;) {
        std::vector<pollfd> watched;
        if (master_ >= 0 && !master_drained_) watched.push_back({master_, POLLIN, 0});
        if (error_pipe_ >= 0) watched.push_back({error_pipe_, POLLIN, 0});
        if (output_pipe_ >= 0) watched.push_back({output_pipe_, POLLIN, 0});
        if (watched.empty()) return false;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(watched.data(), watched.size(),
                                 static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return true;
        for (const pollfd& entry : watched) {
            if (entry.revents == 0) continue;
            if (entry.fd == master_) {
                // Reading ends with EIO once every holder of the slave is gone; that marks the
                // master drained.
                if (!read_available(master_, output_)) master_drained_ = true;
            } else if (entry.fd == error_pipe_) {
                if (!read_available(error_pipe_, error_output_)) close_fd(error_pipe_);
            } else if (!read_available(output_pipe_, pipe_output_)) {
                close_fd(output_pipe_);
            }
        }
        if (return_early) return true;
    }
}

// Waits without blocking unless `block` is set; returns whether the child has been reaped.
bool PtyProcess::reap(bool block) {
    if (reaped_ || pid_ <= 0) return reaped_;
    int raw = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // A WNOHANG result of 0 means the child still runs.
    if (done != pid_) return false;
    reaped_ = true;
    status_ = WIFSIGNALED(raw) ? ExitStatus::killed_by(WTERMSIG(raw))
                               : ExitStatus::exited(WEXITSTATUS(raw));
    return true;
}

// Each round checks done, then the deadline, then whether the child ended. Once it has ended,
// everything left is read to its ends (for up to 10 s) and done is judged on that final output.
bool PtyProcess::read_until(const std::function<bool(std::string_view)>& done,
                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(output_)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (reap(false)) {
            collect_until(std::chrono::steady_clock::now() + 10s, false);
            return done(output_);
        }
        // Steps of at most 50 ms keep the check for the child's end frequent.
        if (!collect_until(std::min(deadline, std::chrono::steady_clock::now() + 50ms), true)) {
            ::usleep(10000); // nothing left open to read: the child is on its way out
        }
    }
    return true;
}

bool PtyProcess::read_until_contains(std::string_view needle, std::chrono::milliseconds timeout) {
    return read_until(
        [needle](std::string_view output) { return output.find(needle) != std::string::npos; },
        timeout);
}

// True only if the child is still alive when `duration` is over; output keeps being collected
// meanwhile.
bool PtyProcess::keeps_running_for(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!collect_until(std::min(deadline, std::chrono::steady_clock::now() + 50ms), false)) {
            ::usleep(10000);
        }
        if (reap(false)) return false;
    }
    return !reap(false);
}

// Waits for the end every 5 ms without reading, so output the child writes meanwhile is not
// collected.
bool PtyProcess::ends_unread_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::usleep(5000);
    }
    return true;
}

ExitStatus PtyProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // On timeout the child is killed and reaped, and its status is still returned.
            ADD_FAILURE() << "the child did not end within " << timeout.count() << " ms";
            ::kill(pid_, SIGKILL);
            reap(true);
            break;
        }
        if (!collect_until(std::min(deadline, std::chrono::steady_clock::now() + 50ms), false)) {
            ::usleep(10000);
        }
    }
    // What the child wrote before it ended is still on its way: read to the ends.
    collect_until(std::chrono::steady_clock::now() + 10s, false);
    return status_;
}

::testing::AssertionResult same_mode(const termios& expected, const termios& actual) {
    std::ostringstream differences;
    // Differing flags are printed in hex.
    const auto compare = [&differences](const char* name, unsigned long a, unsigned long b) {
        if (a != b) differences << " " << name << " " << std::hex << a << " != " << b << std::dec;
    };
    compare("c_iflag", expected.c_iflag, actual.c_iflag);
    compare("c_oflag", expected.c_oflag, actual.c_oflag);
    compare("c_cflag", expected.c_cflag, actual.c_cflag);
    compare("c_lflag", expected.c_lflag, actual.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (expected.c_cc[i] != actual.c_cc[i]) {
            differences << " c_cc[" << i << "] " << int{expected.c_cc[i]}
                        << " != " << int{actual.c_cc[i]};
        }
    }
    if (differences.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "terminal modes differ:" << differences.str();
}

// Removes one leading warning line, up to and including the first "; running visual-only.\n"; any
// other input is returned unchanged.
std::string without_audio_warning(std::string_view error_output) {
    constexpr std::string_view warning = "warning: no audio output device (";
    constexpr std::string_view ending = "; running visual-only.\n";
    if (error_output.substr(0, warning.size()) != warning) return std::string(error_output);
    const std::size_t end = error_output.find(ending);
    if (end == std::string_view::npos) return std::string(error_output);
    return std::string(error_output.substr(end + ending.size()));
}

// True when some cursor-home sequence is followed by exactly cols × rows glyphs, with only colour
// sequences between them. A longer run of glyphs does not count.
bool contains_full_frame(std::string_view output, std::size_t cols, std::size_t rows) {
    constexpr std::string_view home = "\x1b[1;1H";
    for (std::size_t at = output.find(home); at != std::string_view::npos;
         at = output.find(home, at + 1)) {
        std::string_view rest = output.substr(at + home.size());
        std::size_t glyphs = 0;
        while (!rest.empty()) {
            if (rest[0] == '\x1b') {
                // Colour codes may sit between glyphs; anything else ends the frame.
                const std::size_t end = rest.find_first_not_of("0123456789;", 2);
                if (rest.substr(0, 2) != "\x1b[" || end == std::string_view::npos ||
                    rest[end] != 'm') {
                    break;
                }
                rest.remove_prefix(end + 1);
                continue;
            }
            const auto lead = static_cast<unsigned char>(rest[0]);
            // Characters are counted by their UTF-8 lead byte: 0xE2 starts 3 bytes, so "─" counts
            // once.
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            rest.remove_prefix(std::min(length, rest.size()));
            ++glyphs;
        }
        if (glyphs == cols * rows) return true;
    }
    return false;
}

} // namespace termdemo::test
