// One program run on plixa_sim, on a program session's terminal, as the
// benchmark times it: started, brought to where it takes its key, the key
// typed, and the time from the key to the simulator's end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include "harness/program_session.h"

// What the simulator's summary line says crossed the line.
struct line_counts {
    long to_device = -1;
    long from_device = -1;
};

// A program to run on the simulator and how to see that it is ready for
// its key and that it has done its work.
struct sim_program {
    std::vector<std::string> sim_options = {}; // the simulator's own, before PROGRAM
    std::vector<std::string> command = {};     // PROGRAM and its arguments
    std::string ready_text = {};               // shown once it takes keys ("" for none)
    bool sets_terminal = true;                 // switches canonical input off before it takes keys
    std::string done_text = {};                // shown when its work is done ("" for none)
    std::string file_name = {};                // put into its working directory first ("" for none)
    std::string file_contents = {};
};

// The times of one run, in seconds from the key.
struct timed_run {
    double done = -1;    // the program showed done_text (its end, for plixa_load)
    double sim_end = -1; // the simulator ended: the program has ended and the
                         // device has taken every byte it sent
    line_counts counts;
    int status = -1;
    std::string screen;  // what the program showed
    std::string failure; // why the run does not count; empty when it does
};

// Starts the program on the simulator in the session and waits until it
// takes keys. Returns false with the reason.
bool start_on_sim(program_session& session, const sim_program& program, std::string& reason);

// Runs the program once: start, key, end. A run that fails, times out or
// ends with a status other than 0 says why in failure.
timed_run time_run(const sim_program& program, const std::string& key, double longest_seconds);

// The timed runs of one program: the times of each, in seconds from the key,
// and the bytes that crossed the line in the last.
struct transfer_times {
    std::vector<double> sim_end;
    std::vector<double> done;
    line_counts counts;
    std::string failure; // why a run did not count; empty when all did
};

// Runs the program the given number of times, saying so on standard error,
// and stops at the first run that fails.
transfer_times repeat_runs(const std::string& what, const sim_program& program, const std::string& key,
                           int runs);

// The bytes of the busier direction: what bounds a full-duplex transfer.
long busier_direction(const line_counts& counts);

// Reads the simulator's summary line out of its standard error.
line_counts read_summary(const std::string& errors);

// The one child process of a process (the program under the simulator);
// -1 when there is not exactly one.
pid_t only_child(pid_t parent);

// The median of the values; -1 for none.
double median(std::vector<double> values);
