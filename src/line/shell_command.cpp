// The set-up commands run by spawn and wait of the program's own.
#include "line/shell_command.h"

#include <cerrno>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits for the child to end, again when a signal interrupted the wait.
void wait_for_end(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

void run_shell_command(const std::string& text, const sigset_t& child_mask)
{
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        return;
    }
    posix_spawnattr_setsigmask(&attributes, &child_mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char shell[] = "/bin/sh";
    char option[] = "-c";
    std::string command = text;
    char* arguments[] = {shell, option, command.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, shell, nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned == 0) {
        wait_for_end(child);
    }
}

sigset_t current_signal_mask()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}
