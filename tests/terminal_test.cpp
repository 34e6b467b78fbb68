// The terminal session on a pseudo-terminal of the test's own: the bytes written, the mode
// switched and put back, and the ways out after an internal error.
#include "platform/session.hpp"
#include "platform/terminal.hpp"

#include "core/panic.hpp"
#include "platform/internal_error.hpp"
#include "support/pty_harness.hpp"
#include "support/pty_pair.hpp"
#include "support/session_bytes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using test::same_mode;

using test::EMERGENCY_RESTORE_BYTES; // what the restore hook writes
using test::ENTER_BYTES;
using test::RESTORE_BYTES;

// A pseudo-terminal whose slave side the session uses, read back through the master.
class PtyPair : public test::PtyPair {
  protected:
    void SetUp() override {
        test::PtyPair::SetUp();
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    }

    // What the session wrote since the last call.
    std::string written() {
        std::string bytes;
        char chunk[4096];
        for (ssize_t n; (n = ::read(master_, chunk, sizeof chunk)) > 0;) {
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    termios mode() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }
    Terminal terminal() const { return {slave_, slave_}; }

    termios before_{};
};

TEST_F(PtyPair, EnterTakesTheTerminalAndRestorePutsItBack) {
    IoResult<TerminalGuard> session = enter(terminal());
    ASSERT_TRUE(session.ok()) << session.error().message();
    EXPECT_EQ(written(), ENTER_BYTES);

    const termios raw = mode();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cc[VMIN], 1);

    session.value().restore();
    EXPECT_EQ(written(), RESTORE_BYTES);
    EXPECT_TRUE(same_mode(before_, mode()));
    EXPECT_FALSE(session.value().active());

    session.value().restore();
    EXPECT_EQ(written(), "") << "a second restore writes nothing";
}

TEST_F(PtyPair, ReleasingTheGuardRestores) {
    {
        IoResult<TerminalGuard> session = enter(terminal());
        ASSERT_TRUE(session.ok());
        EXPECT_EQ(written(), ENTER_BYTES);
    }
    EXPECT_EQ(written(), RESTORE_BYTES);
    EXPECT_TRUE(same_mode(before_, mode()));
}

TEST_F(PtyPair, EnterUndoesRawModeWhenTheOutputFails) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]); // writes now fail with EPIPE
    const auto previous_sigpipe = std::signal(SIGPIPE, SIG_IGN);

    const IoResult<TerminalGuard> session = enter({slave_, pipe_ends[1]});
    EXPECT_EQ(session.error(), std::error_code(EPIPE, std::system_category()));
    EXPECT_TRUE(same_mode(before_, mode())) << "raw mode left on after a failed enter";

    // The session is free to be entered again.
    IoResult<TerminalGuard> again = enter(terminal());
    EXPECT_TRUE(again.ok());

    std::signal(SIGPIPE, previous_sigpipe);
    ::close(pipe_ends[1]);
}

TEST_F(PtyPair, EnterOnSomethingThatIsNotATerminalChangesNothing) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const IoResult<TerminalGuard> session = enter({pipe_ends[0], slave_});
    EXPECT_EQ(session.error(), std::error_code(ENOTTY, std::system_category()));
    EXPECT_EQ(written(), "");
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

// A terminal inherited non-blocking whose queue is full: the restore waits for it to take
// the bytes instead of dropping them.
TEST_F(PtyPair, RestoreWaitsForAFullNonBlockingTerminal) {
    IoResult<TerminalGuard> session = enter(terminal());
    ASSERT_TRUE(session.ok());
    std::string seen = written();
    ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
    const std::string filler(4096, 'x');
    while (::write(slave_, filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);

    std::thread reader([this, &seen] {
        std::this_thread::sleep_for(100ms);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!seen.ends_with(RESTORE_BYTES) && std::chrono::steady_clock::now() < deadline) {
            seen += written();
            std::this_thread::sleep_for(1ms);
        }
    });
    session.value().restore();
    reader.join();
    EXPECT_TRUE(seen.ends_with(RESTORE_BYTES));
    EXPECT_TRUE(same_mode(before_, mode()));
    EXPECT_NE(::fcntl(slave_, F_GETFL) & O_NONBLOCK, 0) << "the descriptor's flags are kept";
}

// The system call the single-threaded process `pid` is in, as /proc reports it (-1 when
// running); nothing when /proc cannot say.
std::optional<long> system_call_of(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(syscall >> first)) return std::nullopt;
    if (first == "running") return -1;
    return std::stol(first);
}

// A restore that waits on a full terminal, cut short by SIGKILL (an impatient user, a service
// manager's stop timeout): the descriptor the demo shares with its shell keeps its flags,
// so the next program does not find it non-blocking.
TEST_F(PtyPair, AKilledRestoreLeavesTheSharedDescriptorsFlagsAsTheyWere) {
    const int flags_before = ::fcntl(slave_, F_GETFL);
    ASSERT_EQ(flags_before & O_NONBLOCK, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IoResult<TerminalGuard> session = enter(terminal());
        if (!session.ok()) ::_exit(2);
        // Fill the terminal through a descriptor of the child's own, then restore into it.
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", slave_);
        const int filler_fd = ::open(path, O_WRONLY | O_NONBLOCK);
        const std::string filler(4096, 'x');
        for (int round = 0; round < 5; ++round) { // the terminal moves bytes on meanwhile
            while (::write(filler_fd, filler.data(), filler.size()) > 0) {
            }
            std::this_thread::sleep_for(20ms);
        }
        session.value().restore();
        ::_exit(0);
    }
    // The kill lands while the restore waits on the full terminal: the mode is back (the
    // restore's first step) and the child sits in poll (its write's wait), never before.
    int status = 0;
    bool restoring = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!restoring && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0)
            << "the restore did not wait: status " << status;
        const std::optional<long> call = system_call_of(child);
        ASSERT_TRUE(call) << "cannot read /proc/" << child << "/syscall";
        restoring = same_mode(before_, mode()) && (*call == SYS_poll || *call == SYS_ppoll);
        if (!restoring) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(restoring) << "the child never came to wait in its restore";
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(::fcntl(slave_, F_GETFL), flags_before);
}

// The session writes through a descriptor of its own for the terminal; where the terminal
// cannot be opened again (here: the process has no descriptor left to open it with), it
// writes to the descriptor it was given, leaving that descriptor's flags alone, and
// restores as usual.
TEST_F(PtyPair, ATerminalThatCannotBeOpenedAgainIsWrittenToAsGiven) {
    {
        IoResult<TerminalGuard> own = enter(terminal());
        ASSERT_TRUE(own.ok());
        EXPECT_NE(own.value().output(), slave_) << "the session has no descriptor of its own";
    }
    static_cast<void>(written());
    const int flags_before = ::fcntl(slave_, F_GETFL);

    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit no_more = files;
    no_more.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &no_more), 0);
    IoResult<TerminalGuard> session = enter(terminal());
    ::setrlimit(RLIMIT_NOFILE, &files);

    ASSERT_TRUE(session.ok()) << session.error().message();
    EXPECT_EQ(session.value().output(), slave_);
    EXPECT_EQ(written(), ENTER_BYTES);
    session.value().restore();
    EXPECT_EQ(written(), RESTORE_BYTES);
    EXPECT_TRUE(same_mode(before_, mode()));
    EXPECT_EQ(::fcntl(slave_, F_GETFL), flags_before);
}

TEST_F(PtyPair, TerminalSize) {
    const IoResult<TerminalSize> size = terminal_size(slave_);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size.value(), (TerminalSize{84, 20}));

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_EQ(terminal_size(pipe_ends[1]).error(), std::error_code(ENOTTY, std::system_category()));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

// An internal error during the session, in a child whose standard error is the terminal
// too, so messages and terminal bytes arrive in the order they were written. "\r\n" in the
// report shows that raw mode was already off when it was written. The report is the last
// thing written: nothing clears the screen it is on. (The session's first bytes may be
// discarded with the emergency restore when the terminal has not taken them yet.)
struct InternalErrorCase {
    const char* name;
    int (*body)();
    std::string expected_ending;
};

int session_then(void (*fault)()) {
    install_restore_hook();
    IoResult<TerminalGuard> session = enter();
    if (!session.ok()) return 2;
    fault();
    return 0;
}

void index_out_of_range() {
    static_cast<void>(std::vector<int>().at(3));
}

std::string report_of_index_out_of_range() {
    try {
        index_out_of_range();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(InternalErrors, RestoreTheTerminalReportAndExitWith101) {
    const std::vector<InternalErrorCase> cases = {
        {"panic on the main thread",
         [] { return exit_status_of([] { return session_then([] { panic("boom"); }); }); },
         EMERGENCY_RESTORE_BYTES + "internal error: boom\r\n"},
        {"an exception escaping the run",
         [] { return exit_status_of([] { return session_then(index_out_of_range); }); },
         // unwound through the guard first, then reported
         ENTER_BYTES + RESTORE_BYTES + "internal error: " + report_of_index_out_of_range() +
             "\r\n"},
        {"panic on another thread",
         [] {
             return exit_status_of([] {
                 return session_then([] { std::thread([] { panic("far away"); }).join(); });
             });
         },
         EMERGENCY_RESTORE_BYTES + "internal error: far away\r\n"},
        {"terminate on the main thread",
         [] { return exit_status_of([] { return session_then([] { std::terminate(); }); }); },
         EMERGENCY_RESTORE_BYTES +
             "internal error: terminate called without an active exception\r\n"},
    };
    for (const InternalErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::PtyProcess child = test::PtyProcess::fork(c.body, {.stderr_to_terminal = true});
        EXPECT_EQ(child.wait(), test::ExitStatus::exited(INTERNAL_ERROR_STATUS));
        const std::string& output = child.output();
        EXPECT_EQ(output.substr(output.size() - std::min(output.size(), c.expected_ending.size())),
                  c.expected_ending);
        EXPECT_TRUE(same_mode(child.mode_before(), child.mode_now()));
    }
}

// A crash during the session restores the terminal, then the process dies of the signal as
// it would have, so the shell still says what happened. A fault raised by an instruction
// happens again under the action found before the session.
struct CrashCase {
    const char* name;
    void (*crash)();
    int signal;
};

unsigned dive(unsigned depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) return 0;
    return dive(depth + 1) + static_cast<unsigned>(frame[0]);
}

void write_to_a_read_only_page() {
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::_Exit(3);
    *static_cast<volatile char*>(page) = 1;
}

TEST(CrashSignals, RestoreTheTerminalAndDieOfTheSignal) {
    static const std::vector<CrashCase> cases = {
        {"a write to a read-only page", write_to_a_read_only_page, SIGSEGV},
        {"a stack overflow", [] { static_cast<void>(dive(1)); }, SIGSEGV},
        {"abort", [] { std::abort(); }, SIGABRT},
        {"SIGBUS sent", [] { ::raise(SIGBUS); }, SIGBUS},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CrashCase& c = cases[i];
        SCOPED_TRACE(c.name);
        static std::size_t chosen;
        chosen = i;
        test::PtyProcess child =
            test::PtyProcess::fork([] { return session_then([] { cases[chosen].crash(); }); },
                                   {.stderr_to_terminal = true});
        // The harness starts the child with every action at its default.
        EXPECT_EQ(child.wait(), test::ExitStatus::killed_by(c.signal));
        EXPECT_NE(child.output().find(EMERGENCY_RESTORE_BYTES), std::string::npos);
        EXPECT_TRUE(same_mode(child.mode_before(), child.mode_now()));
    }
}

} // namespace
} // namespace termdemo
