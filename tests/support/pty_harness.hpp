// Runs a program, or a function in a forked child, inside a pseudo-terminal of a chosen
// size, and lets a test act as the terminal and its user.
//
//   PtyProcess demo = PtyProcess::run({TERMDEMO_BINARY}, {.cols = 84, .rows = 20});
//   ASSERT_TRUE(demo.read_until_contains(ENTER_ALTERNATE_SCREEN));
//   demo.send("q");
//   const ExitStatus status = demo.wait();
//   EXPECT_EQ(status, ExitStatus::exited(0));
//   EXPECT_EQ(demo.error_output(), "interrupted \u2014 terminal restored.\n");
//   EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
//
// Standard input and output are the terminal; standard error goes to a pipe of its own
// (or to the terminal, to see messages and terminal bytes in the order they were written).
// Everything the child writes is collected while the test waits, so the child never blocks
// on a full terminal. All waits have generous time limits that only catch hangs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace termdemo::test {

using namespace std::chrono_literals;

struct PtyOptions {
    std::uint16_t cols = 84;
    std::uint16_t rows = 20;
    // Extra environment entries, "NAME=value", on top of the test's own environment.
    std::vector<std::string> environment{};
    // The terminal is the child's controlling terminal: it gets SIGWINCH when the size
    // changes and SIGHUP when the terminal closes. Otherwise resize() sends SIGWINCH itself.
    bool controlling_terminal = true;
    // Standard output is a pipe (kept in pipe_output()) instead of the terminal.
    bool stdout_to_pipe = false;
    // Standard error goes to the terminal, interleaved with the output.
    bool stderr_to_terminal = false;
    // Standard error is a pipe that nobody reads: writing to it fails with EPIPE (or
    // SIGPIPE).
    bool stderr_unread = false;
    // The child starts with SIGHUP ignored, as under nohup.
    bool ignore_sighup = false;
    // A limit on the child's address space in bytes (RLIMIT_AS); 0 for none.
    std::uint64_t address_space_limit = 0;
    // The program runs as a shell runs a foreground job: in a process group of its own, the
    // terminal's foreground group, under a session leader that waits for it, takes the
    // terminal back while it is stopped and hands it over again on continue_job() (a shell's
    // fg). The kernel drops a stop signal sent to a session leader's own group (an orphaned
    // group), so only a job can be stopped. The exit status is the job's.
    bool as_job = false;
};

struct ExitStatus {
    int code = -1;  // the exit status, or -1 when a signal ended the process
    int signal = 0; // the signal that ended it, or 0

    static ExitStatus exited(int code) { return {code, 0}; }
    static ExitStatus killed_by(int signal) { return {-1, signal}; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ExitStatus& status);
};

// How a program started by PtyProcess::run ends when it is sent `signal` and passes it on to
// the action it found: killed by it; under AddressSanitizer, whose own handler of SIGSEGV,
// SIGBUS and SIGFPE is that action, with its report and status 1.
[[nodiscard]] ExitStatus death_by(int signal);

class PtyProcess {
  public:
    // Starts the program argv[0] with the arguments argv[1...].
    static PtyProcess run(const std::vector<std::string>& argv, const PtyOptions& options = {});
    // Forks the test process; the child runs `body` and exits with its result.
    static PtyProcess fork(const std::function<int()>& body, const PtyOptions& options = {});

    PtyProcess(PtyProcess&& other) noexcept;
    PtyProcess& operator=(PtyProcess&&) = delete;
    // Kills and reaps a child that is still running.
    ~PtyProcess();

    // Types `bytes` on the terminal.
    void send(std::string_view bytes);
    // Gives the terminal a new size; the child learns of it through SIGWINCH.
    void resize(std::uint16_t cols, std::uint16_t rows);
    // Sends `signal` to the program (the job, when it runs as one).
    void kill(int signal);
    // Closes the terminal's master side: the terminal goes away under the child.
    void close_terminal();
    // As a job: stops it as the terminal's suspend key would (SIGTSTP to its process
    // group), and has the session leader bring it back to the foreground and continue it.
    void stop_job();
    void continue_job();

    // Collects output until `done(output())` holds; false if it still does not after
    // `timeout` or once the child has ended.
    bool read_until(const std::function<bool(std::string_view)>& done,
                    std::chrono::milliseconds timeout = 60s);
    bool read_until_contains(std::string_view needle, std::chrono::milliseconds timeout = 60s);
    // Collects output for `duration`; false if the child ended meanwhile.
    bool keeps_running_for(std::chrono::milliseconds duration);
    // Waits for the child to end without reading anything, as a terminal that has stopped
    // reading; false if it still runs after `timeout`.
    bool ends_unread_within(std::chrono::milliseconds timeout);

    // Waits for the child to end and collects the rest of its output. A child still
    // running after `timeout` is killed with SIGKILL and the test fails.
    ExitStatus wait(std::chrono::milliseconds timeout = 120s);

    // Everything read from the terminal so far.
    [[nodiscard]] const std::string& output() const { return output_; }
    // Standard error (complete once wait() has returned).
    [[nodiscard]] const std::string& error_output() const { return error_output_; }
    // Standard output when it is a pipe.
    [[nodiscard]] const std::string& pipe_output() const { return pipe_output_; }

    // The terminal's mode before the child started, and now (as the child's side has it).
    [[nodiscard]] const termios& mode_before() const { return mode_before_; }
    [[nodiscard]] termios mode_now() const;

    [[nodiscard]] pid_t pid() const { return pid_; }

  private:
    PtyProcess() = default;
    static PtyProcess start(const std::function<void()>& child_main, const PtyOptions& options);
    // Reads whatever arrives until `deadline`, or until something was read when
    // `return_early` is set. Returns whether anything is left open to read.
    bool collect_until(std::chrono::steady_clock::time_point deadline, bool return_early);
    bool reap(bool block);

    pid_t pid_ = -1;
    pid_t job_ = -1; // the program when it runs as a job under pid_
    bool controlling_terminal_ = true;
    bool reaped_ = false;
    ExitStatus status_;
    int master_ = -1;
    bool master_drained_ = false;
    int error_pipe_ = -1;
    int output_pipe_ = -1;
    std::string output_;
    std::string error_output_;
    std::string pipe_output_;
    termios mode_before_{};
};

// Whether two terminal modes agree in every flag and control character; the failure
// message names what differs.
::testing::AssertionResult same_mode(const termios& expected, const termios& actual);

// Standard error with a leading "warning: no audio output device (...)" line removed: a
// machine without a sound device runs visual-only and says so first.
[[nodiscard]] std::string without_audio_warning(std::string_view error_output);

// Whether `output` holds a whole frame of cols x rows cells as the renderer writes it
// after a size change: a cursor move to row 1, column 1, then cols x rows glyphs with only
// colour codes between them.
[[nodiscard]] bool contains_full_frame(std::string_view output, std::size_t cols, std::size_t rows);

} // namespace termdemo::test
