// plixa_banks read and write at the line's pace, against the wire time of
// the download and the upload that move the same bytes.
#pragma once

#include <string>
#include <vector>

#include "sim_run.h"

struct banks_transfer_times {
    transfer_times read, write_unverified, write;
};

// Times read, write --no-verify and write of the default banks on the paced
// simulator, each the given number of times.
banks_transfer_times measure_banks_transfers(int paced_runs);

// Adds what could not be measured to the failures.
void collect_banks_transfer_failures(const banks_transfer_times& times, std::vector<std::string>& failures);

// The table: each against the wire-time limit of the transfers it stands
// for, the quiet wait after the records left out.
void print_banks_transfers(const banks_transfer_times& times, const transfer_times& download,
                           const transfer_times& upload);
