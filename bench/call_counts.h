// The system calls a program makes for a transfer, counted with strace from
// the key that starts the transfer to the program's end.
#pragma once

#include <string>

#include "sim_run.h"

struct call_counts {
    long device_writes = 0;  // write calls on the device
    long bytes_sent = 0;     // bytes those calls wrote
    long device_reads = 0;   // read calls on the device
    long bytes_received = 0; // bytes those calls delivered
    long selects = 0;        // select calls
    long file_writes = 0;    // write calls on the memory bank file (.partial)
    long file_written = 0;   // bytes those calls wrote
    long file_reads = 0;     // read calls on the memory bank file
    long file_read = 0;      // bytes those calls delivered
    long all_calls = 0;      // every call from the key on
    std::string failure;     // why there are no counts; empty when there are
};

// Runs the program on the unpaced simulator under strace, types the key and
// counts its calls from the read that took the key to its end.
call_counts count_calls(const sim_program& program, const std::string& key, double longest_seconds);
