// The benchmark's figures as Markdown tables on standard output.
#pragma once

#include <string>

#include "call_counts.h"
#include "sim_run.h"
#include "terminal_cpu.h"

// The machine the run was made on: cores, processor, kernel.
void print_machine();

// The most memory plixa_banks' verify held, and the same program printing
// only its version, in KiB.
struct verify_memory {
    long verify_kib = -1;
    long baseline_kib = -1;
    std::string failure;
};

// The transfers at the line's pace against the wire time of their bytes;
// verify against the download's, since it moves the same bytes.
void print_paced(const transfer_times& download, const transfer_times& upload, const transfer_times& verify);

// What verify holds beyond the program itself, against its goal.
void print_verify_memory(const verify_memory& memory);

// The transfers unpaced against the floor loop on the same bytes.
void print_fast(const transfer_times& download, const transfer_times& download_floor,
                const transfer_times& upload, const transfer_times& upload_floor);

// The system calls of each transfer per byte moved, against the goals.
void print_calls(const call_counts& download, const call_counts& upload);

// The processor time of the terminal programs and of the floor loop per KiB
// shown, and plixa_kybd's against the floor's.
void print_terminals(const terminal_cpu& kybd, const terminal_cpu& floor, const terminal_cpu& picocom);
