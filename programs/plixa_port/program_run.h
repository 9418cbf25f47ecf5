// PROGRAM run as a child of plixa_port, which waits for it, so that a
// failure of PROGRAM can be followed by a word on which port it was given.
#pragma once

#include <string>
#include <vector>

// What became of PROGRAM.
struct program_outcome {
    bool started = false;   // false: error says why it could not be executed
    bool signalled = false; // ended by a signal, whose number is status
    int status = 0;         // its exit status, or the signal's number
};

// Starts PROGRAM in a child on this process's terminal and waits for it. The
// terminal's SIGINT and SIGQUIT reach PROGRAM by themselves; these and
// SIGTERM and SIGHUP sent to this process alone are passed on to it.
program_outcome run_program(const std::vector<std::string>& program, std::string& error);

// Ends this process as PROGRAM ended, by the same signal.
[[noreturn]] void end_by_signal(int signal_number);
