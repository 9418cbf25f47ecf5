// Running PROGRAM as a child and waiting for it, its signals passed on.
#include "plixa_port/program_run.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launch/program_launch.h"
#include "signals/ending_signals.h"

namespace {

constexpr std::array<int, 5> watched_signals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD};

// The signals the wait takes in turn, blocked from the fork on; the mask
// before is kept for PROGRAM.
sigset_t block_watched_signals(sigset_t& before)
{
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal_number : watched_signals) {
        sigaddset(&watched, signal_number);
    }
    sigprocmask(SIG_BLOCK, &watched, &before);
    return watched;
}

// In the child: PROGRAM with the signal mask it would have had, or the
// reason it could not be executed on the report pipe.
[[noreturn]] void execute_in_child(const std::vector<std::string>& program, int report,
                                   const sigset_t& before)
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
    std::string error;
    execute_program(program, error);
    [[maybe_unused]] ssize_t ignored = write(report, error.data(), error.size());
    _exit(127);
}

// Whether the child could not be executed: the report pipe carries its
// reason, or closes empty on a successful exec.
bool execution_failed(int report, std::string& error)
{
    std::array<char, 512> buffer{};
    ssize_t count = 0;
    do {
        count = read(report, buffer.data(), buffer.size());
    } while (count < 0 && errno == EINTR);
    if (count > 0) {
        error.assign(buffer.data(), static_cast<std::size_t>(count));
    }
    return count > 0;
}

// Waits for the child, taking each watched signal as it comes: one sent to
// this process by another is passed on; one from the terminal (an
// interrupt, a hang-up) has reached the child already.
int wait_for_child(pid_t child, const sigset_t& watched)
{
    int wait_status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &wait_status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            return wait_status;
        }
        siginfo_t info{};
        if (sigwaitinfo(&watched, &info) < 0 || info.si_signo == SIGCHLD) {
            continue;
        }
        if (info.si_code == SI_USER || info.si_code == SI_QUEUE) {
            kill(child, info.si_signo);
        }
    }
}

} // namespace

program_outcome run_program(const std::vector<std::string>& program, std::string& error)
{
    program_outcome outcome;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return outcome;
    }
    // An ignored SIGCHLD, inherited, would take the child's status away.
    std::signal(SIGCHLD, SIG_DFL);
    sigset_t before;
    const sigset_t watched = block_watched_signals(before);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        execute_in_child(program, report[1], before);
    }
    const int fork_error = errno;
    close(report[1]);
    if (child < 0) {
        error = std::string("cannot start a process: ") + std::strerror(fork_error);
    } else if (!execution_failed(report[0], error)) {
        const int wait_status = wait_for_child(child, watched);
        outcome.started = true;
        outcome.signalled = WIFSIGNALED(wait_status);
        outcome.status = outcome.signalled ? WTERMSIG(wait_status) : exit_status_from_wait(wait_status);
    } else {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(report[0]);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return outcome;
}

void end_by_signal(int signal_number)
{
    end_by_default(signal_number);
    // A signal that does not end a process (none of those PROGRAM can end
    // by) leaves the shell's status for it.
    std::_Exit(128 + signal_number);
}
