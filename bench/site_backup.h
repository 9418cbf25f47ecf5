// The backup of a whole site: N emulated devices at the line's pace, each
// with banks of its own and on a pseudo-terminal of its own, listed in the
// inventory of a site folder that plixa_site init made; then
// plixa_site backup --jobs N, timed from its start to its end under
// bench/own_usage (which also gives the processor time of plixa_site and
// every child it waited for), and a second backup of the same site, which
// finds nothing changed. The devices are served by this process, on the
// cores left beside the programs' two where the table puts them there.
#pragma once

#include <string>
#include <vector>

// How large a site, how many reads at once and how many timed rounds (each
// a new site, its first backup, then its second).
struct site_backup_size {
    int devices = 32;
    int jobs = 32;
    int rounds = 3;
};

// The figures of one kind of backup (the first or the second) over the rounds.
struct site_backup_row {
    bool first = true;                  // the site's first backup; else the second, nothing changed
    std::vector<double> seconds;        // each backup, from its start to its end
    std::vector<double> device_seconds; // every device's read, as status.json gives it
    std::vector<double> after_reads;    // each backup's time less its longest read
    std::vector<double> cpu_seconds;    // plixa_site and its children, each backup
    double core_busy_seconds = 0;       // what the programs' cores spent on anything meanwhile
    long limit_bytes = -1;              // the busier direction of the busiest device's read
    int exact = 0;                      // backups equal to their device's banks, over the rounds
    int backups = 0;                    // backups made, over the rounds
    int commit_lines = -1;              // the fewest device lines in a round's commit; -1: no commit
    bool history_as_expected = true;    // a commit of every device, or (second) none and HEAD kept
    std::string failure;                // why the row does not count; empty when it does
};

struct site_backup_table {
    site_backup_size size;
    std::string program_cores; // "0,1" or "all"
    std::string device_cores;  // the devices' cores, or "all"
    int core_count = 0;        // cores the programs may use
    site_backup_row first, second;
};

// Runs the rounds, saying so on standard error; the programs on two cores
// and the devices on the others where two_cores is set, anywhere otherwise.
site_backup_table measure_site_backup(const site_backup_size& size, bool two_cores);

// The table in Markdown on standard output.
void print_site_backup(const site_backup_table& table);

// What went wrong in the table's rows, one line each.
std::vector<std::string> site_backup_failures(const site_backup_table& table);
