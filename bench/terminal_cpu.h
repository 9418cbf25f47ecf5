// The processor time a terminal program spends showing a device stream at
// the line's pace: the keys that ask the device for the stream are typed all
// at once, and the program's own time is taken before and after.
#pragma once

#include <string>
#include <vector>

#include "sim_run.h"

struct terminal_cpu {
    double cpu_seconds = -1;    // the program's own time while the stream ran
    double stream_seconds = -1; // from the keys to the last LF on the screen
    long bytes_shown = 0;       // bytes the device sent
    long keys_sent = 0;         // bytes the device received
    std::string failure;        // why there is no figure; empty when there is
};

// Runs the terminal program on the paced simulator, types the keys, waits
// until the screen has shown this many LFs, takes the program's time and
// ends it with the exit keys.
terminal_cpu measure_terminal(const sim_program& program, const std::string& keys, long line_feeds,
                              const std::string& exit_keys);
