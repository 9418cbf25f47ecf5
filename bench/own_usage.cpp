// own_usage: runs a program and says how much processor time it took, for
// the benchmark's figure of what each of many programs costs beside its
// simulated device, and of a site's backup with its children. Usage:
// own_usage PROGRAM [ARGUMENT]... Prints
// "own_usage: U s user, S s system, E s elapsed" on standard error once
// PROGRAM has ended: the time of PROGRAM and of the programs it ran and
// waited for, taken from the kernel's account of it (wait4), not the time of
// whatever started own_usage; and the time from just before PROGRAM was
// started to its end. Exits with PROGRAM's status, 128 + n for a signal, 127
// when it cannot be started.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Seconds of a time value.
double seconds_of(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The exit status that stands for the wait status.
int status_from_wait(int wait_status)
{
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 127;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: own_usage PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    // The terminal's interrupt keys are PROGRAM's to handle, as with system().
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction interrupt {};
    struct sigaction quit {};
    sigaction(SIGINT, &ignore, &interrupt);
    sigaction(SIGQUIT, &ignore, &quit);
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "own_usage: cannot start %s: %s\n", argv[1], std::strerror(errno));
        return 127;
    }
    if (child == 0) {
        sigaction(SIGINT, &interrupt, nullptr);
        sigaction(SIGQUIT, &quit, nullptr);
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "own_usage: cannot execute %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    int wait_status = 0;
    rusage usage{};
    while (wait4(child, &wait_status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "own_usage: cannot wait for %s: %s\n", argv[1], std::strerror(errno));
            return 127;
        }
    }
    timespec ended{};
    clock_gettime(CLOCK_MONOTONIC, &ended);
    const double elapsed = static_cast<double>(ended.tv_sec - started.tv_sec) +
                           static_cast<double>(ended.tv_nsec - started.tv_nsec) / 1e9;
    std::fprintf(stderr, "own_usage: %.6f s user, %.6f s system, %.6f s elapsed\n",
                 seconds_of(usage.ru_utime), seconds_of(usage.ru_stime), elapsed);
    return status_from_wait(wait_status);
}
