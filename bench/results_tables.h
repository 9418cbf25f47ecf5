// The benchmark's figures as Markdown tables on standard output.
#pragma once

#include "call_counts.h"
#include "sim_run.h"
#include "terminal_cpu.h"

// The machine the run was made on: cores, processor, kernel.
void print_machine();

// The transfers at the line's pace against the wire time of their bytes.
void print_paced(const transfer_times& download, const transfer_times& upload);

// The transfers unpaced against the floor loop on the same bytes.
void print_fast(const transfer_times& download, const transfer_times& download_floor,
                const transfer_times& upload, const transfer_times& upload_floor);

// The system calls of each transfer per byte moved, against the goals.
void print_calls(const call_counts& download, const call_counts& upload);

// The processor time of the terminal programs and of the floor loop per KiB
// shown, and plixa_kybd's against the floor's.
void print_terminals(const terminal_cpu& kybd, const terminal_cpu& floor, const terminal_cpu& picocom);
