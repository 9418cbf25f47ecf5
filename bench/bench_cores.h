// Where the benchmark's programs and emulated devices run: the cores this
// process may use, two of them for the programs (taskset) and the rest for
// the devices, and how busy a set of cores was.
#pragma once

#include <string>
#include <vector>

// Where a table's programs and devices run.
struct core_plan {
    std::string program_cores;     // for taskset; empty: anywhere
    std::vector<int> device_cores; // for the devices and their sessions; empty: anywhere
    std::vector<int> busy_cores;   // whose busy time is taken; empty: the whole machine
    std::string program_words;     // the programs' cores as a table names them: "0,1" or "all"
    std::string device_words;      // the devices' cores: "2,3,...", "the same two" or "all"
    int core_count = 0;            // cores the programs may use
};

// The cores this process may run on, lowest first.
std::vector<int> allowed_cores();

// The cores as taskset takes them: "0,1".
std::string core_list(const std::vector<int>& cores);

// Keeps the calling thread, and the processes it starts, on these cores.
void run_on(const std::vector<int>& cores);

// The time the cores have spent on anything but idling, in seconds, from
// /proc/stat; all of the machine's when cores is empty.
double busy_seconds(const std::vector<int>& cores);

// Two cores for the programs and the rest for the devices, or all of them
// for both.
core_plan plan_cores(bool two_cores);
