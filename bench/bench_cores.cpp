// The cores of the benchmark's tables.
#include "bench_cores.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sched.h>
#include <unistd.h>

// Splits the cores open to this process between programs and devices, pins the caller to a set of
// cores, and reads how long cores have been busy. The core lists run in ascending order, and
// plan_cores relies on that when it takes the first two for the programs. A plan has to be made
// before run_on, which narrows the very mask that allowed_cores reads. busy_seconds gives a
// running total, so the load over a stretch of time is the difference of two readings.
std::vector<int> allowed_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int core = 0; core < CPU_SETSIZE; ++core) {
            if (CPU_ISSET(core, &set)) {
                cores.push_back(core);
            }
        }
    }
    return cores;
}

std::string core_list(const std::vector<int>& cores)
{
    std::string list;
    for (const int core : cores) {
        list += (list.empty() ? "" : ",") + std::to_string(core);
    }
    return list;
}

// An empty list gives an empty mask, which the kernel refuses, so the thread then keeps the cores
// it had.
void run_on(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) {
        CPU_SET(core, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

double busy_seconds(const std::vector<int>& cores)
{
    std::ifstream stat("/proc/stat");
    double ticks = 0;
    // The cpu lines stand at the head of /proc/stat, so the first other line ends the loop.
    for (std::string line; std::getline(stat, line) && line.starts_with("cpu");) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        const bool whole = name == "cpu";
        // The test of whole must come before stoi: the name of the summary line has nothing after
        // "cpu", and stoi throws on an empty string.
        const bool wanted = cores.empty() ? whole
                                          : !whole && std::find(cores.begin(), cores.end(),
                                                                std::stoi(name.substr(3))) != cores.end();
        if (!wanted) {
            continue;
        }
        // user nice system idle iowait irq softirq steal: all but idle and iowait.
        unsigned long long value[8] = {};
        for (unsigned long long& field : value) {
            fields >> field;
        }
        ticks += static_cast<double>(value[0] + value[1] + value[2] + value[5] + value[6] + value[7]);
    }
    // At 100 ticks a second, 250 ticks come to 2.5 s.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

core_plan plan_cores(bool two_cores)
{
    const std::vector<int> allowed = allowed_cores();
    core_plan cores;
    cores.program_words = "all";
    cores.device_words = "all";
    cores.core_count = static_cast<int>(allowed.size());
    if (!two_cores || allowed.size() < 2) {
        return cores;
    }
    const std::vector<int> program_cores(allowed.begin(), allowed.begin() + 2);
    const std::vector<int> other_cores(allowed.begin() + 2, allowed.end());
    cores.program_cores = core_list(program_cores);
    cores.device_cores = other_cores;
    cores.busy_cores = program_cores;
    cores.program_words = cores.program_cores;
    // With cores 0 to 3 the programs get "0,1" and the devices "2,3"; with just two, device_cores
    // stays empty, which leaves the devices on the programs' cores.
    cores.device_words = other_cores.empty() ? "the same two" : core_list(other_cores);
    cores.core_count = 2;
    return cores;
}
