/*
 * Plays a shell for one foreground job. The leader ignores terminal job-control signals and blocks
 * SIGUSR1, so it can wait for it with sigwait. It forks the job into its own process group as the
 * terminal's foreground, reports the job's pid through a pipe, and then waits. When the job stops,
 * the leader takes the terminal back; on SIGUSR1 it returns it. At the end the leader dies as the
 * job did.
 */
#include "support/job_leader.hpp"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace termdemo::test {

void lead_job(const std::function<void()>& child_main, int report) {
    // A shell leaves the terminal's job-control signals to its jobs.
    std::signal(SIGTTOU, SIG_IGN);
    // Ignoring SIGTTOU lets the leader call tcsetpgrp while not in the foreground group.
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTSTP, SIG_IGN);
    sigset_t continue_request;
    sigemptyset(&continue_request);
    // Blocked before the fork, so a SIGUSR1 sent early stays pending for sigwait instead of ending
    // the leader by its default action.
    sigaddset(&continue_request, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &continue_request, nullptr);

    const pid_t job = ::fork();
    // Both sides set the group and hand over the terminal, so neither depends on which runs first.
    if (job == 0) {
        ::close(report);
        ::setpgid(0, 0);
        ::tcsetpgrp(STDIN_FILENO, ::getpid());
        for (const int signal_number : {SIGTTOU, SIGTTIN, SIGTSTP})
            std::signal(signal_number, SIG_DFL);
        ::sigprocmask(SIG_UNBLOCK, &continue_request, nullptr);
        child_main();
        ::_exit(127);
    }
    ::setpgid(job, job);
    ::tcsetpgrp(STDIN_FILENO, job);
    // The harness's start reads this pid to address the job's group.
    static_cast<void>(::write(report, &job, sizeof job));
    ::close(report);

    for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            ::_exit(126);
        }
        // WUNTRACED makes waitpid report stops as well as ends.
        if (WIFSTOPPED(status)) {
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            int request = 0;
            ::sigwait(&continue_request, &request);
            ::tcsetpgrp(STDIN_FILENO, job);
            ::kill(-job, SIGCONT);
            continue;
        }
        if (WIFSIGNALED(status)) {
            // Re-raises the job's fatal signal on itself with its default action and nothing
            // blocked, so the harness sees the same death; _exit covers a signal that does not
            // kill.
            std::signal(WTERMSIG(status), SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::kill(::getpid(), WTERMSIG(status));
            ::_exit(128 + WTERMSIG(status));
        }
        ::_exit(WEXITSTATUS(status));
    }
}

} // namespace termdemo::test
