// Many downloads at once: the sessions started one after the other, then
// one thread a session serving its terminal, all keys typed together.
#include "side_by_side.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>

#include "bench_cores.h"
#include "emulator/device_emulator.h"
#include "emulator/emulator_line.h"
#include "harness/program_session.h"
#include "own_usage_line.h"
#include "protocol/device_protocol.h"
#include "sim_run.h"

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr const char* menu_text = "Enter [T] [U] [D] or [TAB]: \n"; // plixa_load's menu, last line
constexpr const char* banner_text = "Beginning Download";           // shown just before the request burst
constexpr const char* complete_text = "\nDownload Complete";        // shown once the file is in place
constexpr const char* log_file = "traffic.log";                     // the simulator's, per device
constexpr const char* calls_file = "calls.summary";                 // strace -c's table, per program
constexpr double longest_download_seconds = 120;

// One download of a round.
struct download_run {
    double seconds = -1;   // from the key to the simulator's end
    double banner = -1;    // from the key to the banner, just before the burst
    double line_busy = -1; // the line's busy time, by the simulator's log
    double tail = 0;       // from the device's last byte to the program's "Download Complete"
    long limit_bytes = -1; // the busier direction's bytes
    double cpu = -1;       // the program's own processor time
    long calls = -1;       // its system calls, when traced
    std::string failure;   // empty when the run counts
};

// plixa_load as the simulator runs it: on the program cores when they are
// set, under own_usage for its processor time or under strace for its calls.
std::vector<std::string> program_command(const std::string& program_cores, bool traced)
{
    std::vector<std::string> command;
    if (!program_cores.empty()) {
        command = {"/usr/bin/taskset", "-c", program_cores};
    }
    if (traced) {
        command.insert(command.end(), {"/usr/bin/strace", "-qq", "-f", "-c", "-o", calls_file});
    } else {
        command.push_back(OWN_USAGE_PATH);
    }
    command.push_back(program_path("plixa_load"));
    return command;
}

// The calls of strace -c's "total" line; -1 without one.
long total_calls(const std::string& summary)
{
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) {
            fields.push_back(word);
        }
        if (fields.size() >= 5 && fields.back() == "total") {
            return std::stol(fields[3]);
        }
    }
    return -1;
}

// The seconds the line was busy with the download, by the simulator's log:
// from its first byte to the device to the end of its last byte from it;
// -1 when the log shows neither.
double line_busy_seconds(const std::string& log)
{
    double first_request = -1;
    double last_reply_end = -1;
    std::istringstream rows(log);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        double seconds = 0;
        std::string direction;
        if (row.starts_with("#") || !(fields >> seconds >> direction)) {
            continue;
        }
        long bytes = 0;
        for (std::string word; fields >> word && word.size() == 2 && !word.starts_with("|");) {
            ++bytes;
        }
        if (direction == "PC>DEV" && first_request < 0) {
            first_request = seconds;
        } else if (direction == "DEV>PC") {
            last_reply_end = seconds + static_cast<double>(bytes) / line_bytes_per_second;
        }
    }
    return first_request < 0 || last_reply_end < 0 ? -1 : last_reply_end - first_request;
}

// Why a finished download does not count; empty when it does.
std::string check_download(const program_session& session, int status, const std::string& backup)
{
    if (status != 0) {
        return "exit status " + std::to_string(status) + ": " + session.screen + session.errors;
    }
    if (session.screen.find(complete_text) == std::string::npos) {
        return "no \"Download Complete\": " + session.screen;
    }
    if (!session.file_exists("plixa_memorybank") || session.file("plixa_memorybank") != backup) {
        return "the backup is not the device's banks";
    }
    return "";
}

// One session's download: waits until its program shows its menu, meets the
// others at the start line, types D and serves the session to its end.
void run_download(program_session& session, bool traced, const std::string& backup,
                  std::barrier<>& start_line, download_run& run)
{
    const bool ready =
        session.wait_for_screen(menu_text, 30) && session.wait_until_ready(30) && !session.exited();
    start_line.arrive_and_wait();
    if (!ready) {
        run.failure = "the program did not become ready: " + session.errors;
        return;
    }
    const auto key_time = bench_clock::now();
    session.type("D");
    const auto since_key = [&] {
        return std::chrono::duration<double>(bench_clock::now() - key_time).count();
    };
    double complete = -1;
    const bool ended = session.wait_until(
        [&] {
            if (run.banner < 0 && session.screen.find(banner_text) != std::string::npos) {
                run.banner = since_key();
            }
            if (complete < 0 && session.screen.find(complete_text) != std::string::npos) {
                complete = since_key();
            }
            return session.exited();
        },
        longest_download_seconds);
    run.seconds = since_key();
    const int status = session.wait_for_exit(ended ? 1 : 0);
    run.limit_bytes = busier_direction(read_summary(session.errors));
    run.failure = ended ? check_download(session, status, backup) : "the download did not end";
    if (traced) {
        run.calls = total_calls(session.file(calls_file));
    } else {
        run.cpu = read_own_usage(session.errors).cpu_seconds;
        run.line_busy = line_busy_seconds(session.file(log_file));
        run.tail = complete - run.banner - run.line_busy;
    }
    if (run.failure.empty() && (traced ? run.calls < 0 : run.cpu < 0 || run.line_busy < 0)) {
        run.failure = traced ? "no call count from strace"
                             : "no processor time from own_usage or no line time in the log";
    }
}

// The memory bank file of a complete download from the default banks.
std::string default_backup()
{
    device_emulator device;
    fill_default_banks(device);
    return bank_file_text(device);
}

// One round: N sessions started, their downloads run at once. Adds the
// figures to the row.
void run_round(const core_plan& cores, bool traced, side_by_side_row& row)
{
    const std::vector<int> allowed = allowed_cores();
    if (!cores.device_cores.empty()) {
        run_on(cores.device_cores);
    }
    std::vector<std::unique_ptr<program_session>> sessions;
    std::vector<download_run> runs(static_cast<std::size_t>(row.devices));
    program_start how;
    how.arguments = program_command(cores.program_cores, traced);
    if (!traced) {
        how.arguments.insert(how.arguments.begin(), {"--log", log_file});
    }
    for (download_run& run : runs) {
        sessions.push_back(std::make_unique<program_session>());
        if (sessions.back()->start(program_path("plixa_sim"), how, run.failure) != start_result::started) {
            run.failure = "cannot start: " + run.failure;
        }
    }
    const std::string backup = default_backup();
    std::barrier start_line(row.devices + 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].failure.empty()) {
            start_line.arrive_and_drop();
            continue;
        }
        threads.emplace_back(run_download, std::ref(*sessions[i]), traced, std::cref(backup),
                             std::ref(start_line), std::ref(runs[i]));
    }
    start_line.arrive_and_wait();
    const auto start = bench_clock::now();
    const double busy_before = busy_seconds(cores.busy_cores);
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (!traced) {
        row.round_seconds += std::chrono::duration<double>(bench_clock::now() - start).count();
        row.core_busy_seconds += busy_seconds(cores.busy_cores) - busy_before;
    }
    run_on(allowed);
    for (const download_run& run : runs) {
        if (!run.failure.empty()) {
            row.failure = run.failure;
        } else if (traced) {
            row.traced_calls = std::max(row.traced_calls, 0L) + run.calls;
        } else {
            row.ratios.push_back(run.seconds * line_bytes_per_second / static_cast<double>(run.limit_bytes));
            row.cpu_seconds.push_back(run.cpu);
            row.banner_seconds.push_back(run.banner);
            row.tail_seconds.push_back(run.tail);
            row.line_ratios.push_back(run.line_busy * line_bytes_per_second /
                                      static_cast<double>(run.limit_bytes));
        }
    }
}

} // namespace

side_by_side_table measure_side_by_side(const std::vector<side_by_side_size>& sizes, bool two_cores)
{
    side_by_side_table table;
    const core_plan cores = plan_cores(two_cores);
    table.two_cores = two_cores;
    table.program_cores = cores.program_words;
    table.device_cores = cores.device_words;
    table.core_count = cores.core_count;
    for (const side_by_side_size& size : sizes) {
        side_by_side_row row;
        row.devices = size.devices;
        for (int round = 1; round <= size.rounds && row.failure.empty(); ++round) {
            std::fprintf(stderr, "plixa_bench: %d downloads at once, programs on %s cores, round %d of %d\n",
                         size.devices, table.program_cores.c_str(), round, size.rounds);
            run_round(cores, false, row);
        }
        if (row.failure.empty()) {
            std::fprintf(stderr, "plixa_bench: %d downloads at once under strace, programs on %s cores\n",
                         size.devices, table.program_cores.c_str());
            run_round(cores, true, row);
        }
        table.rows.push_back(row);
    }
    return table;
}

void print_side_by_side(const side_by_side_table& table)
{
    std::printf(
        "### Downloads side by side, one program and one paced device per line: programs on %s "
        "cores, devices on %s\n\n"
        "| N | downloads | median time / wire-time limit | worst | goal: median <= 1.02, worst <= 1.05 | "
        "line's busy time / limit, median | burst's start after the key, median / latest (ms) | "
        "end after the device's last byte, median / latest (ms) | "
        "program's processor time per download (ms) | system calls per download | "
        "programs' cores busy |\n"
        "|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|\n",
        table.program_cores.c_str(), table.device_cores.c_str());
    for (const side_by_side_row& row : table.rows) {
        if (!row.failure.empty() || row.ratios.empty()) {
            std::printf("| %d | failed: %s |\n", row.devices, row.failure.c_str());
            continue;
        }
        const double middle = median(row.ratios);
        const double worst = *std::max_element(row.ratios.begin(), row.ratios.end());
        const double latest_banner = *std::max_element(row.banner_seconds.begin(), row.banner_seconds.end());
        const double longest_tail = *std::max_element(row.tail_seconds.begin(), row.tail_seconds.end());
        const int programs = row.devices;
        const double busy =
            row.round_seconds > 0 ? row.core_busy_seconds / (row.round_seconds * table.core_count) : 0;
        std::printf(
            "| %d | %zu | %.4f | %.4f | %s | %.4f | %.1f / %.1f | %.1f / %.1f | %.1f | %.0f | %.0f %% |\n",
            row.devices, row.ratios.size(), middle, worst, middle <= 1.02 && worst <= 1.05 ? "yes" : "**no**",
            median(row.line_ratios), median(row.banner_seconds) * 1000, latest_banner * 1000,
            median(row.tail_seconds) * 1000, longest_tail * 1000, median(row.cpu_seconds) * 1000,
            row.traced_calls >= 0 ? static_cast<double>(row.traced_calls) / programs : -1.0, busy * 100);
    }
    std::printf(
        "\nTimes run from the key D to the simulator's end; the limit is the busier direction's "
        "bytes at 5760 bytes/s. The line's busy time: from the first byte to the device to the last from it, "
        "by "
        "the simulator's log. The burst's start: the banner \"Beginning Download\", "
        "shown just before it. The end: \"Download Complete\", after the file's syncs and rename, less the "
        "line's busy time in the simulator's log. "
        "Processor time: the median of the programs' own (wait4, with the "
        "stty they run), not the simulators'. System calls: a further round of the same N under "
        "strace -c -f. Cores busy: their time on anything but idling (/proc/stat) over the timed "
        "rounds, as a share of %d cores.\n\n",
        table.core_count);
}

std::vector<std::string> side_by_side_failures(const side_by_side_table& table)
{
    std::vector<std::string> failures;
    for (const side_by_side_row& row : table.rows) {
        if (!row.failure.empty()) {
            failures.push_back(std::to_string(row.devices) + " downloads at once, programs on " +
                               table.program_cores + " cores: " + row.failure);
        }
    }
    return failures;
}
