// plixa_banks read and write at the line's pace, against the wire time of
// the download and the upload that move the same bytes.
#pragma once

#include <string>
#include <vector>

#include "sim_run.h"

// read, write --no-verify and write of some banks alone (--banks).
struct chosen_banks_times {
    std::string list; // as --banks takes it
    int banks = 0;
    transfer_times read, write_unverified, write;
};

struct banks_transfer_times {
    transfer_times read, write_unverified, write;
    std::vector<chosen_banks_times> chosen; // one bank, then ten
};

// Times read, write --no-verify and write of the default banks on the paced
// simulator, of all of them and of one and ten chosen banks, each the given
// number of times.
banks_transfer_times measure_banks_transfers(int paced_runs);

// Adds what could not be measured to the failures.
void collect_banks_transfer_failures(const banks_transfer_times& times, std::vector<std::string>& failures);

// The table: each against the wire-time limit of the transfers it stands
// for, the quiet wait after the records left out; for chosen banks, against
// the wire time of their own bytes, and write beside the whole file's.
void print_banks_transfers(const banks_transfer_times& times, const transfer_times& download,
                           const transfer_times& upload);
