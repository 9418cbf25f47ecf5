// Many downloads at once, as a technician runs them on one PC with a hub of
// adapters: N copies of plixa_load, each on its own plixa_sim at the line's
// pace, all brought to their menus and then given D at the same moment.
// Each download is timed from its key to its simulator's end, and each
// program's own processor time is taken from the kernel's account of it
// (bench/own_usage), apart from its simulator's; each simulator's traffic
// log shows how long its line was busy. A further round of the same
// N runs the programs under strace to count their system calls.
#pragma once

#include <string>
#include <vector>

// How many downloads run at once in a row of the table, and how many timed
// rounds of them it takes.
struct side_by_side_size {
    int devices;
    int rounds;
};

// The figures of one N.
struct side_by_side_row {
    int devices = 0;
    std::vector<double> ratios;         // each download's time over its wire-time limit
    std::vector<double> cpu_seconds;    // each program's own processor time, start to end
    std::vector<double> banner_seconds; // from each key to the banner before the burst
    std::vector<double> tail_seconds;   // from each device's last byte to "Download Complete"
    std::vector<double> line_ratios;    // each line's busy time over its wire-time limit
    double round_seconds = 0;           // the timed rounds, key to the last end, added up
    double core_busy_seconds = 0;       // what the programs' cores spent on anything meanwhile
    long traced_calls = -1;             // system calls of all programs of the traced round
    std::string failure;                // why the row does not count; empty when it does
};

// The table, with where the programs and the simulators ran.
struct side_by_side_table {
    bool two_cores = false;    // the programs on two cores (taskset), the simulators elsewhere
    std::string program_cores; // as taskset takes them, or "all"
    std::string device_cores;  // the simulators' cores, or "all"
    int core_count = 0;        // cores the programs may use
    std::vector<side_by_side_row> rows;
};

// Runs the rows, saying so on standard error.
side_by_side_table measure_side_by_side(const std::vector<side_by_side_size>& sizes, bool two_cores);

// The table in Markdown on standard output.
void print_side_by_side(const side_by_side_table& table);

// What went wrong in the table's rows, one line each.
std::vector<std::string> side_by_side_failures(const side_by_side_table& table);
