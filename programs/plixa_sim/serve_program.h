// Running PROGRAM on the simulated line and serving the line until it ends.
#pragma once

#include <string>

#include "plixa_sim/sim_state.h"

// Takes over the signals that concern the simulator while PROGRAM runs: the
// terminal's interrupt and quit keys are left to PROGRAM, which gets them
// from the terminal as well; a request to end the simulator (SIGTERM,
// SIGHUP) is passed on to PROGRAM; PROGRAM's end is waited for in the
// serving loop. Returns false with the reason when this cannot be set up.
bool take_over_signals(sim_state& state, std::string& error);

// Starts PROGRAM on the user's terminal, with the line at the device path
// and the signals as they were before the simulator took them over, as the
// invoking user where the simulator runs under sudo.
// Returns false with the reason when it cannot be started.
bool start_program(sim_state& state, std::string& error);

// Serves the line as the device until PROGRAM ends, then takes the bytes it
// wrote before it ended. Returns PROGRAM's status as a shell reports it.
int serve_program(sim_state& state);
