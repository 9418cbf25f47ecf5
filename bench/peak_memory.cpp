// peak_memory: runs a program and says how much memory of its own it held,
// for the benchmark's figure of what plixa_banks keeps. Usage: peak_memory
// PROGRAM [ARGUMENT]... PROGRAM runs traced, so that its memory can be read
// as it exits, before the kernel takes it back. Prints "peak_memory: N KiB
// anonymous, M KiB resident at most" on standard error: N is the memory that
// belongs to PROGRAM alone (heap, stack, its static data), not the pages of
// the program files and libraries it shares with others. Exits with
// PROGRAM's status, 127 when it cannot be started or traced.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A "Name:   N kB" figure of /proc/PID/status; -1 when it is not there.
long status_figure(pid_t process, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

// Waits for the next change of the traced child.
bool wait_child(pid_t child, int& status)
{
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Runs the traced child to its end, reading its memory when it stops at its
// exit. Signals other than the tracer's own go on to it.
int follow_child(pid_t child)
{
    int status = 0;
    if (!wait_child(child, status) || !WIFSTOPPED(status)) {
        return 127;
    }
    if (ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0) {
        kill(child, SIGKILL);
        wait_child(child, status);
        return 127;
    }
    long anonymous = -1;
    long resident = -1;
    int signal_to_pass = 0;
    for (;;) {
        ptrace(PTRACE_CONT, child, nullptr, signal_to_pass);
        signal_to_pass = 0;
        if (!wait_child(child, status)) {
            return 127;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            anonymous = status_figure(child, "RssAnon");
            resident = status_figure(child, "VmHWM");
        } else if (WSTOPSIG(status) != SIGTRAP) {
            signal_to_pass = WSTOPSIG(status);
        }
    }
    std::fprintf(stderr, "peak_memory: %ld KiB anonymous, %ld KiB resident at most\n", anonymous, resident);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_memory PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Untraced, the stop below would hold the child for ever.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(127);
        }
        raise(SIGSTOP);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    return child < 0 ? 127 : follow_child(child);
}
