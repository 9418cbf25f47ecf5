// The one state record of plixa_sim, owned by its main routine.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include "emulator/device_emulator.h"
#include "emulator/emulator_line.h"
#include "launch/invoking_user.h"
#include "plixa_sim/memory_file.h"
#include "plixa_sim/sim_options.h"
#include "plixa_sim/traffic_log.h"

struct sim_state {
    sim_options options;
    invoking_user user; // who PROGRAM runs as under sudo
    device_emulator device;
    emulator_line line;
    line_pace pace;
    memory_file memory;                 // used when options.memory_path is set
    traffic_log log;                    // open when options.log_path is set
    sigset_t program_mask;              // the signal mask PROGRAM starts with
    struct sigaction program_interrupt; // what SIGINT does in PROGRAM
    struct sigaction program_quit;      // what SIGQUIT does in PROGRAM
    int signals = -1;                   // the signals the serving loop waits for
    pid_t program = -1;
};
