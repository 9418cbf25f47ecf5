// A site's backup timed against one download's wire time.
#include "site_backup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>

#include "bench_cores.h"
#include "harness/emulated_adapters.h"
#include "harness/program_start.h"
#include "harness/side_process.h"
#include "harness/temporary_directory.h"
#include "line/quiet_line.h"
#include "own_usage_line.h"
#include "protocol/device_protocol.h"
#include "sim_run.h"
#include "tool/json_reader.h"

namespace {

// A backup, a plixa_site init or a git call that runs on past this is
// stopped and its row fails.
constexpr double longest_backup_seconds = 120;

// What the goal allows beyond the devices' own time, for git and the status file.
constexpr double history_allowance_seconds = 1.0;
constexpr double goal_factor = 1.10;

// The quiet wait that each read makes before its request burst: the line must
// have been quiet for the gap since the read opened it.
double quiet_wait_seconds()
{
    return std::chrono::duration<double>(quiet_line_gap).count();
}

// The device's name in the inventory: device01, device02, ...
std::string device_name(std::size_t index)
{
    const std::string number = std::to_string(index + 1);
    return "device" + std::string(number.size() < 2 ? 1 : 0, '0') + number;
}

// Runs the command to its end within the bound, its standard output and
// error into the log. Its exit status; -1 when it could not run or end.
int run_to_end(const std::vector<std::string>& command, const std::string& log)
{
    side_process process;
    if (!start_side_process(process, command, log)) {
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(longest_backup_seconds);
    while (process.running()) {
        if (std::chrono::steady_clock::now() > end) {
            process.stop(SIGKILL);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(process.status) ? WEXITSTATUS(process.status) : -1;
}

// git's words in the site folder, or "" when git fails.
std::string git_output(const std::string& site, const std::vector<std::string>& arguments,
                       const std::string& log)
{
    std::vector<std::string> command = {"git", "-C", site};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::remove(log.c_str());
    return run_to_end(command, log) == 0 ? file_text(log) : "";
}

// A site folder made by plixa_site init, its inventory listing each
// adapter's line. False with the reason.
bool make_site(const std::vector<emulated_adapter>& adapters, const std::string& site, std::string& error)
{
    const std::string log = site + ".init.log";
    if (run_to_end({program_path("plixa_site"), "init", site}, log) != 0) {
        error = "plixa_site init failed: " + file_text(log);
        return false;
    }
    std::ofstream inventory(site + "/devices", std::ios::trunc);
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        inventory << device_name(i) << ' ' << adapters[i].line.slave_path << '\n';
    }
    inventory.close();
    if (!inventory) {
        error = "can't write " + site + "/devices";
    }
    return error.empty();
}

// The emulated devices, each with banks of its own, on lines paced as a real one.
bool open_site_devices(std::vector<emulated_adapter>& adapters, int devices, std::string& error)
{
    adapters.resize(static_cast<std::size_t>(devices));
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        adapters[i].name = device_name(i);
        give_own_banks(adapters[i], static_cast<int>(i) + 1);
    }
    return open_adapter_lines(adapters, true, error);
}

// The bytes that crossed each line so far, as the simulator's summary counts them.
std::vector<line_counts> lines_so_far(const std::vector<emulated_adapter>& adapters)
{
    std::vector<line_counts> counts;
    counts.reserve(adapters.size());
    for (const emulated_adapter& adapter : adapters) {
        counts.push_back({adapter.line.bytes_received, adapter.line.bytes_sent});
    }
    return counts;
}

// The busier direction of the busiest line since the counts were taken: the
// wire time of one download, as the download table takes it.
long busiest_read(const std::vector<emulated_adapter>& adapters, const std::vector<line_counts>& before)
{
    long busiest = -1;
    const std::vector<line_counts> after = lines_so_far(adapters);
    for (std::size_t i = 0; i < after.size(); ++i) {
        busiest = std::max(busiest, busier_direction({after[i].to_device - before[i].to_device,
                                                      after[i].from_device - before[i].from_device}));
    }
    return busiest;
}

// Each device's read seconds from the site's status.json; false with the
// reason when it is not the document of a backup in which every device was
// read with the result wanted.
bool read_status(const std::string& site, const char* wanted, site_backup_row& row, std::string& error)
{
    json_value status;
    if (!json_read(file_text(site + "/status.json"), status, error)) {
        error = "status.json: " + error;
        return false;
    }
    const json_value* devices = json_member(status, "devices");
    if (devices == nullptr || devices->items.empty()) {
        error = "status.json lists no devices";
        return false;
    }
    for (const json_value& device : devices->items) {
        if (json_member_text(device, "result") != wanted) {
            error = json_member_text(device, "name") + ": " + json_member_text(device, "result") + " (" +
                    json_member_text(device, "reason") + "), not " + wanted;
            return false;
        }
        row.device_seconds.push_back(json_member_number(device, "seconds", -1));
    }
    return true;
}

// How many backup files equal their device's banks, byte for byte.
int exact_backups(const std::vector<emulated_adapter>& adapters, const std::string& site)
{
    int exact = 0;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        exact +=
            file_text(site + "/" + device_name(i) + ".banks") == bank_file_text(adapters[i].device) ? 1 : 0;
    }
    return exact;
}

// The lines of a commit message that name a device of the site as new
// ("device07: new"), each device counted once.
int new_device_lines(const std::string& message, std::size_t devices)
{
    int lines = 0;
    for (std::size_t i = 0; i < devices; ++i) {
        lines += ("\n" + message).find("\n" + device_name(i) + ": new\n") != std::string::npos ? 1 : 0;
    }
    return lines;
}

// The command of a backup: on the programs' cores where they are set, under
// own_usage for its time and its processor time.
std::vector<std::string> backup_command(const core_plan& cores, int jobs, const std::string& site)
{
    std::vector<std::string> command;
    if (!cores.program_cores.empty()) {
        command = {"/usr/bin/taskset", "-c", cores.program_cores};
    }
    command.insert(command.end(), {OWN_USAGE_PATH, program_path("plixa_site"), "backup", "--jobs",
                                   std::to_string(jobs), site});
    return command;
}

// Runs one backup of the site while this thread serves its devices; adds its
// time, its processor time and its lines' bytes to the row. False with the
// reason when it did not end with status 0.
bool run_backup(std::vector<emulated_adapter>& adapters, const core_plan& cores, int jobs,
                const std::string& site, site_backup_row& row, std::string& error)
{
    const std::string log = site + (row.first ? ".first.log" : ".second.log");
    const std::vector<line_counts> before = lines_so_far(adapters);
    const std::vector<int> allowed = allowed_cores();
    if (!cores.device_cores.empty()) {
        run_on(cores.device_cores);
    }
    side_process backup;
    const double busy_before = busy_seconds(cores.busy_cores);
    const bool started = start_side_process(backup, backup_command(cores, jobs, site), log);
    const bool ended = started && serve_until_ended(adapters, backup, longest_backup_seconds);
    row.core_busy_seconds += busy_seconds(cores.busy_cores) - busy_before;
    run_on(allowed);
    const own_usage_figures usage = read_own_usage(file_text(log));
    if (!ended || !WIFEXITED(backup.status) || WEXITSTATUS(backup.status) != 0 || usage.elapsed_seconds < 0) {
        error = std::string(ended ? "" : "did not end: ") + file_text(log);
        return false;
    }
    row.seconds.push_back(usage.elapsed_seconds);
    row.cpu_seconds.push_back(usage.cpu_seconds);
    row.limit_bytes = std::max(row.limit_bytes, busiest_read(adapters, before));
    return true;
}

// One backup and its checks: every device read with the result wanted, its
// file exact, and the history as that backup leaves it: a commit naming
// every device as new after the first, none after the second.
bool measure_backup(std::vector<emulated_adapter>& adapters, const core_plan& cores, int jobs,
                    const std::string& site, site_backup_row& row, std::string& error)
{
    const std::string git_log = site + ".git.log";
    const std::string head_before = git_output(site, {"rev-parse", "HEAD"}, git_log);
    const std::size_t known = row.device_seconds.size();
    if (!run_backup(adapters, cores, jobs, site, row, error) ||
        !read_status(site, row.first ? "new" : "unchanged", row, error)) {
        return false;
    }
    const double longest =
        *std::max_element(row.device_seconds.begin() + static_cast<long>(known), row.device_seconds.end());
    row.after_reads.push_back(row.seconds.back() - longest);
    row.exact += exact_backups(adapters, site);
    row.backups += static_cast<int>(adapters.size());
    const std::string head_after = git_output(site, {"rev-parse", "HEAD"}, git_log);
    if (row.first) {
        const int lines =
            new_device_lines(git_output(site, {"log", "-1", "--format=%B"}, git_log), adapters.size());
        row.commit_lines = row.commit_lines < 0 ? lines : std::min(row.commit_lines, lines);
        row.history_as_expected = row.history_as_expected && head_after != head_before &&
                                  lines == static_cast<int>(adapters.size());
    } else {
        row.history_as_expected = row.history_as_expected && !head_after.empty() && head_after == head_before;
    }
    return true;
}

// One round: a new site of new devices, its first backup and its second.
void run_round(const site_backup_size& size, const core_plan& cores, site_backup_table& table)
{
    const std::string folder = make_temporary_directory("site-backup");
    std::vector<emulated_adapter> adapters;
    std::string error;
    if (folder.empty() || !open_site_devices(adapters, size.devices, error) ||
        !make_site(adapters, folder + "/site", error)) {
        table.first.failure = folder.empty() ? "no temporary directory" : error;
    } else if (!measure_backup(adapters, cores, size.jobs, folder + "/site", table.first, error)) {
        table.first.failure = error;
    } else if (!measure_backup(adapters, cores, size.jobs, folder + "/site", table.second, error)) {
        table.second.failure = error;
    }
    close_adapter_lines(adapters);
    site_backup_row& failed = table.first.failure.empty() ? table.second : table.first;
    std::error_code ignored;
    if (failed.failure.empty()) {
        std::filesystem::remove_all(folder, ignored);
    } else if (!folder.empty()) {
        failed.failure += " (the site and its logs are kept in " + folder + ")";
    }
}

// The row's worst of a list of figures.
double worst(const std::vector<double>& values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// What the backup left in the history: the first a commit with a line for
// each device, the second none.
std::string commit_words(const site_backup_table& table, const site_backup_row& row)
{
    if (!row.history_as_expected) {
        return "**not as expected**";
    }
    return row.first ? std::to_string(row.commit_lines) + " of " + std::to_string(table.size.devices) +
                           " devices' lines, each new"
                     : "none, HEAD kept";
}

// One row of the table.
void print_row(const site_backup_table& table, const site_backup_row& row)
{
    const char* what = row.first ? "first" : "second, nothing changed";
    if (!row.failure.empty() || row.seconds.empty()) {
        std::printf("| %s | %d | failed: %s |\n", what, table.size.devices, row.failure.c_str());
        return;
    }
    const double wire = static_cast<double>(row.limit_bytes) / line_bytes_per_second;
    const double fair = quiet_wait_seconds() + wire;
    const double goal = goal_factor * fair + history_allowance_seconds;
    double backups_seconds = 0;
    for (const double seconds : row.seconds) {
        backups_seconds += seconds;
    }
    const double busy = row.core_busy_seconds / (backups_seconds * table.core_count);
    std::printf("| %s | %d | %d | %s | %.3f / %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %s | %.3f / %.3f | "
                "%.3f | %.2f | %.0f %% | %d of %d | %s |\n",
                what, table.size.devices, table.size.jobs, table.program_cores.c_str(), median(row.seconds),
                worst(row.seconds), wire, median(row.seconds) / wire, fair, median(row.seconds) / fair, goal,
                worst(row.seconds) <= goal ? "yes" : "**no**", median(row.device_seconds),
                worst(row.device_seconds), median(row.after_reads), median(row.cpu_seconds), busy * 100,
                row.exact, row.backups, commit_words(table, row).c_str());
}

} // namespace

site_backup_table measure_site_backup(const site_backup_size& size, bool two_cores)
{
    site_backup_table table;
    table.size = size;
    const core_plan cores = plan_cores(two_cores);
    table.program_cores = cores.program_words;
    table.device_cores = cores.device_words;
    table.core_count = cores.core_count;
    table.second.first = false;
    for (int round = 1; round <= size.rounds && table.first.failure.empty() && table.second.failure.empty();
         ++round) {
        std::fprintf(stderr,
                     "plixa_bench: a site of %d devices backed up twice, --jobs %d, programs on %s cores, "
                     "round %d of %d\n",
                     size.devices, size.jobs, table.program_cores.c_str(), round, size.rounds);
        run_round(size, cores, table);
    }
    return table;
}

void print_site_backup(const site_backup_table& table)
{
    std::printf(
        "### A site's backup, one paced device per line: plixa_site and its children on %s cores, devices on "
        "%s\n\n"
        "| backup | devices | jobs | programs' cores | backup (s), median / worst | wire-time limit of one "
        "download (s) | backup / wire-time limit, median | quiet wait + wire time (s) | backup / that, "
        "median | "
        "goal: worst <= 1.10 x that + 1 s | met | per-device read (s), median / worst | after the longest "
        "read (s), median | "
        "processor time of plixa_site and its children (s) | programs' cores busy | backups exact | commit "
        "|\n"
        "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---|\n",
        table.program_cores.c_str(), table.device_cores.c_str());
    print_row(table, table.first);
    print_row(table, table.second);
    std::printf(
        "\n%d round%s, each a new site of new devices backed up twice. The backup runs from plixa_site's "
        "start "
        "to its end (own_usage). The limit is one download's busier direction at 5760 bytes/s, the busiest "
        "device's; each read first waits %.1f s for a quiet line. Per-device reads: status.json's seconds. "
        "After the longest read: the backup's time less its longest read (start, classification, commit, "
        "status file). Processor time: plixa_site's and every child's it waited for (wait4). Cores busy: "
        "their time on anything but idling (/proc/stat) over the backups, as a share of %d cores. Exact: "
        "each NAME.banks equal to its device's banks.\n\n",
        table.size.rounds, table.size.rounds == 1 ? "" : "s", quiet_wait_seconds(), table.core_count);
}

std::vector<std::string> site_backup_failures(const site_backup_table& table)
{
    std::vector<std::string> failures;
    for (const site_backup_row* row : {&table.first, &table.second}) {
        if (!row->failure.empty()) {
            failures.push_back(std::string("site backup (") + (row->first ? "first" : "second") +
                               "), programs on " + table.program_cores + " cores: " + row->failure);
        }
        if (row->failure.empty() && (row->exact != row->backups || !row->history_as_expected)) {
            failures.push_back(std::string("site backup (") + (row->first ? "first" : "second") +
                               "): a backup not exact or a history not as expected");
        }
    }
    return failures;
}
