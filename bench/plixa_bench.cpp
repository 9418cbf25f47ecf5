// plixa_bench: shows that the transfers run at the speed of the line. Runs
// plixa_load's download and upload on plixa_sim at the line's real pace and
// unpaced, beside a floor loop that only moves the same bytes; counts the
// system calls per byte; takes the processor time of plixa_kybd, of the
// floor loop as a terminal and of picocom showing the same paced device
// stream; and times plixa_banks' verify, which reads the banks as the
// download does, and the memory it holds; runs many downloads side by side,
// on all cores and with the programs on two; times the backup of a site of
// 32 devices by plixa_site, twice, on all cores and on two. Prints Markdown tables on
// standard output, progress and failures on standard error. Exits 1 when a
// measurement could not be made.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "banks_transfer_rows.h"
#include "call_counts.h"
#include "emulator/device_emulator.h"
#include "protocol/device_path.h"
#include "protocol/device_protocol.h"
#include "results_tables.h"
#include "side_by_side.h"
#include "sim_run.h"
#include "site_backup.h"
#include "terminal_cpu.h"

namespace {

// How much the benchmark runs: all of it, or a short check that it works.
struct bench_plan {
    int paced_runs = 3;     // timed runs of each transfer at the line's pace
    int fast_runs = 15;     // timed runs of each transfer unpaced, and of the floor
    int stream_lines = 256; // lines of 80 bytes in the terminal stream
    int terminal_runs = 3;  // runs of each terminal program on that stream
    // Downloads side by side: the rows of each table, and whether the
    // table with the programs anywhere runs beside the one on two cores.
    std::vector<side_by_side_size> side_by_side = {{1, 5}, {4, 3}, {16, 2}, {32, 2}};
    bool side_by_side_on_all_cores = true;
    bool only_side_by_side = false; // --side-by-side: nothing else
    // A site's backup: its size, and whether the table with the programs
    // anywhere runs beside the one on two cores.
    site_backup_size site_backup = {};
    bool site_backup_on_all_cores = true;
    bool only_site_backup = false; // --site-backup: nothing else
};

// The figures of one run of the benchmark, and what could not be measured.
struct bench_results {
    transfer_times paced_download, paced_upload, paced_verify;
    verify_memory memory;
    banks_transfer_times banks_transfers;
    transfer_times fast_download, floor_download, fast_upload, floor_upload;
    call_counts download_calls, upload_calls;
    terminal_cpu kybd, terminal_floor, picocom;
    side_by_side_table all_cores, two_cores;
    site_backup_table site_all_cores, site_two_cores;
    std::vector<std::string> failures;
};

// plixa_load, ready at its menu, for the download (D) or the upload (U) of
// the default banks' memory bank file.
sim_program transfer_program(bool download, bool fast)
{
    sim_program program;
    if (fast) {
        program.sim_options = {"--fast"};
    }
    program.command = {program_path("plixa_load")};
    program.ready_text = "Enter [T] [U] [D] or [TAB]: \n"; // the menu's last line
    program.done_text = download ? "\nDownload Complete" : "\n\nUpload Complete";
    if (!download) {
        device_emulator device;
        fill_default_banks(device);
        program.file_name = "plixa_memorybank";
        program.file_contents = bank_file_text(device);
    }
    return program;
}

// plixa_banks with the arguments, its standard error on the terminal beside
// its report, against a memory bank file of the default banks; under
// peak_memory where its memory is measured.
sim_program banks_program(const std::string& arguments, bool measure_memory)
{
    sim_program program;
    const std::string prefix = measure_memory ? std::string(PEAK_MEMORY_PATH) + " " : "";
    program.command = {"/bin/sh", "-c",
                       "exec " + prefix + program_path("plixa_banks") + " " + arguments + " 2>&1"};
    program.sets_terminal = false;
    device_emulator device;
    fill_default_banks(device);
    program.file_name = "plixa_memorybank";
    program.file_contents = bank_file_text(device);
    return program;
}

// verify, timed from its request burst (when it shows that no bank has
// been read yet), as the download is from D, to the line's end.
sim_program verify_program()
{
    sim_program program = banks_program("verify", false);
    program.ready_text = "banks read: 0 of 200";
    program.done_text = "the device holds plixa_memorybank";
    return program;
}

// The anonymous memory of the "peak_memory: N KiB anonymous" line on a
// run's screen; -1 when there is none.
long peak_kib(const timed_run& run)
{
    const std::string lead = "peak_memory: ";
    const std::size_t at = run.screen.rfind(lead);
    return at == std::string::npos ? -1 : std::strtol(run.screen.c_str() + at + lead.size(), nullptr, 10);
}

// The most memory verify holds, beside what the same program holds when it
// only prints its version: the difference bounds its bank data.
verify_memory measure_verify_memory()
{
    std::fprintf(stderr, "plixa_bench: verify's memory\n");
    verify_memory memory;
    const timed_run verify = time_run(banks_program("verify", true), "", 60);
    const timed_run baseline = time_run(banks_program("--version", true), "", 60);
    memory.failure = verify.failure.empty() ? baseline.failure : verify.failure;
    memory.verify_kib = peak_kib(verify);
    memory.baseline_kib = peak_kib(baseline);
    if (memory.failure.empty() && (memory.verify_kib < 0 || memory.baseline_kib < 0)) {
        memory.failure = "no peak_memory line: " + verify.screen + baseline.screen;
    }
    return memory;
}

// The floor loop moving the same bytes on the unpaced simulator.
sim_program floor_program(bool download)
{
    sim_program program;
    program.sim_options = {"--fast"};
    program.command = {LINE_FLOOR_PATH, download ? "download" : "upload"};
    return program;
}

// A device line of 79 characters, the width of a terminal less one.
std::string screen_wide_line()
{
    std::string line;
    for (int i = 0; line.size() < 79; ++i) {
        line += "BANK 001 LINE 3 " + std::to_string(i) + " ";
    }
    line.resize(79);
    return line;
}

// Keeps the run of least processor time: the one least disturbed by the rest
// of the machine. A failed run is kept, so that it is reported.
void keep_least_time(terminal_cpu& kept, const terminal_cpu& run)
{
    const bool none_yet = kept.cpu_seconds < 0 && kept.failure.empty();
    if (none_yet || !run.failure.empty() || (kept.failure.empty() && run.cpu_seconds < kept.cpu_seconds)) {
        kept = run;
    }
}

// The terminal programs and the floor loop as a terminal, on the same
// stream: bank 001 selected, then its third line, 80 bytes with its LF, asked
// for over and over, so that the device sends sixteen bytes for each key.
void measure_terminals(const bench_plan& plan, bench_results& results)
{
    device_emulator device;
    fill_default_banks(device);
    device.banks[0].lines[2] = screen_wide_line();
    std::string keys = "*KRB001\r";
    for (int query = 0; query < plan.stream_lines; ++query) {
        keys += "?RSM\r";
    }
    sim_program kybd;
    kybd.sim_options = {"--memory", "banks"};
    kybd.command = {program_path("plixa_kybd")};
    kybd.file_name = "banks";
    kybd.file_contents = bank_file_text(device);
    sim_program floor = kybd;
    floor.command = {LINE_FLOOR_PATH, "terminal"};
    sim_program picocom = kybd;
    picocom.command = {"picocom", "--quiet", "--baud",          std::to_string(line_rate),
                       "--flow",  "n",       serial_device_path};
    const struct {
        const char* name;
        const sim_program& program;
        const char* exit_keys;
        terminal_cpu& result;
    } terminals[] = {{"plixa_kybd", kybd, "\t", results.kybd},
                     {"the floor loop", floor, "\t", results.terminal_floor},
                     {"picocom", picocom, "\x01\x18", results.picocom}};
    // In turns, so that a busy moment of the machine falls on each alike.
    for (int run = 1; run <= plan.terminal_runs; ++run) {
        for (const auto& terminal : terminals) {
            std::fprintf(stderr, "plixa_bench: %s showing %d lines, run %d of %d\n", terminal.name,
                         plan.stream_lines, run, plan.terminal_runs);
            keep_least_time(terminal.result,
                            measure_terminal(terminal.program, keys, plan.stream_lines, terminal.exit_keys));
        }
    }
}

// Runs every measurement of the plan.
void measure_all(const bench_plan& plan, bench_results& results)
{
    if (plan.site_backup_on_all_cores && !plan.only_side_by_side) {
        results.site_all_cores = measure_site_backup(plan.site_backup, false);
    }
    if (!plan.only_side_by_side) {
        results.site_two_cores = measure_site_backup(plan.site_backup, true);
    }
    if (plan.only_site_backup) {
        return;
    }
    if (plan.side_by_side_on_all_cores) {
        results.all_cores = measure_side_by_side(plan.side_by_side, false);
    }
    results.two_cores = measure_side_by_side(plan.side_by_side, true);
    if (plan.only_side_by_side) {
        return;
    }
    results.paced_download =
        repeat_runs("paced download", transfer_program(true, false), "D", plan.paced_runs);
    results.paced_upload = repeat_runs("paced upload", transfer_program(false, false), "U", plan.paced_runs);
    results.paced_verify = repeat_runs("paced verify", verify_program(), "", plan.paced_runs);
    results.memory = measure_verify_memory();
    results.banks_transfers = measure_banks_transfers(plan.paced_runs);
    results.fast_download =
        repeat_runs("unpaced download", transfer_program(true, true), "D", plan.fast_runs);
    results.floor_download = repeat_runs("floor download", floor_program(true), "D", plan.fast_runs);
    results.fast_upload = repeat_runs("unpaced upload", transfer_program(false, true), "U", plan.fast_runs);
    results.floor_upload = repeat_runs("floor upload", floor_program(false), "U", plan.fast_runs);
    std::fprintf(stderr, "plixa_bench: counting system calls\n");
    results.download_calls = count_calls(transfer_program(true, true), "D", 120);
    results.upload_calls = count_calls(transfer_program(false, true), "U", 120);
    measure_terminals(plan, results);
}

// Gathers what could not be measured, and a floor loop that did not move
// the same bytes as the program it stands beside.
void collect_failures(bench_results& results)
{
    const std::pair<const char*, const std::string*> failures[] = {
        {"paced download", &results.paced_download.failure},
        {"paced upload", &results.paced_upload.failure},
        {"paced verify", &results.paced_verify.failure},
        {"verify's memory", &results.memory.failure},
        {"unpaced download", &results.fast_download.failure},
        {"floor download", &results.floor_download.failure},
        {"unpaced upload", &results.fast_upload.failure},
        {"floor upload", &results.floor_upload.failure},
        {"download calls", &results.download_calls.failure},
        {"upload calls", &results.upload_calls.failure},
        {"plixa_kybd", &results.kybd.failure},
        {"floor terminal", &results.terminal_floor.failure},
        {"picocom", &results.picocom.failure},
    };
    for (const auto& [what, failure] : failures) {
        if (!failure->empty()) {
            results.failures.push_back(std::string(what) + ": " + *failure);
        }
    }
    collect_banks_transfer_failures(results.banks_transfers, results.failures);
    if (busier_direction(results.fast_download.counts) != busier_direction(results.floor_download.counts) ||
        busier_direction(results.fast_upload.counts) != busier_direction(results.floor_upload.counts)) {
        results.failures.push_back("the floor loop moved other bytes than the program");
    }
    for (const side_by_side_table* table : {&results.all_cores, &results.two_cores}) {
        const std::vector<std::string> failures = side_by_side_failures(*table);
        results.failures.insert(results.failures.end(), failures.begin(), failures.end());
    }
    for (const site_backup_table* table : {&results.site_all_cores, &results.site_two_cores}) {
        const std::vector<std::string> failures = site_backup_failures(*table);
        results.failures.insert(results.failures.end(), failures.begin(), failures.end());
    }
}

// Reads the command line: nothing, --quick for a short run,
// --side-by-side for the downloads side by side alone or --site-backup for
// the site's backup alone.
bool read_plan(int argc, char** argv, bench_plan& plan)
{
    if (argc == 1) {
        return true;
    }
    if (argc == 2 && std::strcmp(argv[1], "--quick") == 0) {
        plan = bench_plan{.paced_runs = 1,
                          .fast_runs = 1,
                          .stream_lines = 16,
                          .terminal_runs = 1,
                          .side_by_side = {{4, 1}},
                          .side_by_side_on_all_cores = false,
                          .site_backup = {.devices = 8, .jobs = 8, .rounds = 1},
                          .site_backup_on_all_cores = false};
        return true;
    }
    if (argc == 2 && std::strcmp(argv[1], "--side-by-side") == 0) {
        plan.only_side_by_side = true;
        return true;
    }
    if (argc == 2 && std::strcmp(argv[1], "--site-backup") == 0) {
        plan.only_site_backup = true;
        return true;
    }
    std::fprintf(stderr, "usage: plixa_bench [--quick | --side-by-side | --site-backup]\n");
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    bench_plan plan;
    if (!read_plan(argc, argv, plan)) {
        return 2;
    }
    bench_results results;
    measure_all(plan, results);
    collect_failures(results);
    print_machine();
    if (!plan.only_side_by_side && !plan.only_site_backup) {
        print_paced(results.paced_download, results.paced_upload, results.paced_verify);
        print_verify_memory(results.memory);
        print_banks_transfers(results.banks_transfers, results.paced_download, results.paced_upload);
        print_fast(results.fast_download, results.floor_download, results.fast_upload, results.floor_upload);
        print_calls(results.download_calls, results.upload_calls);
        print_terminals(results.kybd, results.terminal_floor, results.picocom);
    }
    if (!plan.only_site_backup) {
        if (plan.side_by_side_on_all_cores) {
            print_side_by_side(results.all_cores);
        }
        print_side_by_side(results.two_cores);
    }
    if (!plan.only_side_by_side) {
        if (plan.site_backup_on_all_cores) {
            print_site_backup(results.site_all_cores);
        }
        print_site_backup(results.site_two_cores);
    }
    for (const std::string& failure : results.failures) {
        std::fprintf(stderr, "plixa_bench: %s\n", failure.c_str());
    }
    return results.failures.empty() ? 0 : 1;
}
