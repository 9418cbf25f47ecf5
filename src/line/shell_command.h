// Running a set-up command through /bin/sh, as a child of the program that
// the program waits for, so that its own signal handling stays in force.
#pragma once

#include <string>

#include <signal.h>

// Runs "/bin/sh -c text" and waits until it ends. The child runs with the
// given signal mask, in the program's process group (a key that signals the
// terminal's foreground job reaches it too), with the program's environment;
// signals the program ignores stay ignored in it, and those it catches take
// their default action there. The program itself keeps its dispositions and
// its mask while it waits: a signal it catches runs its handler, and one it
// blocks stays pending. Nothing is reported: when the command cannot be run,
// nothing is run.
void run_shell_command(const std::string& text, const sigset_t& child_mask);

// The signal mask the calling thread has now.
sigset_t current_signal_mask();
