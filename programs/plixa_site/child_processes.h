// Programs that plixa_site runs: plixa_banks for each device, git, and the
// hooks. Each starts with posix_spawn from an argument vector (no shell but
// the hook's own /bin/sh), with its descriptors given explicitly, and is
// waited for within a time limit. SIGCHLD is held blocked in plixa_site, so
// that the wait for several children is one sigtimedwait.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

struct child_spec {
    std::vector<std::string> arguments; // arguments[0]: a path, or a name on the PATH
    std::vector<std::string> variables; // NAME=VALUE added to the environment
    std::string directory;              // where it runs; empty: here
    int input = -1;                     // its standard input; -1: /dev/null
    int output = -1;                    // its standard output; -1: /dev/null
    int errors = -1;                    // its standard error; -1: ours
    bool own_process_group = false;     // a group of its own, to stop it whole
    bool own_session = false;           // no controlling terminal to ask the user on
};

// Blocks SIGCHLD for the whole run; children start with the mask as it was.
void hold_child_signals();

// Starts the child. Returns its pid, or -1 with the reason.
pid_t start_child(const child_spec& spec, std::string& error);

using clock_type = std::chrono::steady_clock;

// A number of seconds as the clock's duration, for a deadline.
inline clock_type::duration seconds_of(double seconds)
{
    return std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
}

// Waits until one of the children ends or the deadline passes. Returns the
// pid of one that ended, with its wait status, or -1 at the deadline.
pid_t wait_for_child(const std::vector<pid_t>& children, clock_type::time_point deadline, int& status);

// Stops a child (and its group, where it has one of its own): SIGTERM, then
// SIGKILL after a grace of two seconds, and reaps it.
int stop_child(pid_t child, bool own_process_group);

// "exit status N" or "ended by signal NAME".
std::string describe_wait_status(int status);

// A file of its own that vanishes when closed, for a child's output.
int anonymous_file(std::string& error);
