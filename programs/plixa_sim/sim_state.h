// The one state record of plixa_sim, owned by its main routine.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include "device_model.h"
#include "emulator_line.h"
#include "invoking_user.h"
#include "memory_file.h"
#include "sim_options.h"
#include "traffic_log.h"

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
