// The rows of plixa_banks read and write.
#include "banks_transfer_rows.h"

#include <cstdio>

#include "emulator/device_emulator.h"
#include "emulator/emulator_line.h"
#include "protocol/device_protocol.h"

namespace {

// The line is quiet once nothing has passed for this long: write waits for
// it after its records, so that the device's answers to them stay out of
// what follows; it is no time of the transfer itself.
constexpr double quiet_wait_seconds = 0.100;

// "yes" or "no" for a goal.
const char* met(bool yes)
{
    return yes ? "yes" : "**no**";
}

// plixa_banks with the arguments, its standard error on the terminal beside
// its report, against a memory bank file of the default banks that the
// simulator starts with too; timed from the progress text ready to the line's
// end.
sim_program banks_transfer_program(const std::string& arguments, const std::string& ready,
                                   const std::string& done)
{
    sim_program program;
    program.command = {"/bin/sh", "-c", "exec " + program_path("plixa_banks") + " " + arguments + " 2>&1"};
    program.sets_terminal = false;
    program.ready_text = ready;
    program.done_text = done;
    device_emulator device;
    fill_default_banks(device);
    program.file_name = "plixa_memorybank";
    program.file_contents = bank_file_text(device);
    return program;
}

double wire_seconds(const transfer_times& times)
{
    return static_cast<double>(busier_direction(times.counts)) / line_bytes_per_second;
}

// read, write --no-verify and write of only the banks in the list.
chosen_banks_times measure_chosen_banks(const std::string& list, int banks, int paced_runs)
{
    chosen_banks_times times;
    times.list = list;
    times.banks = banks;
    const std::string count = std::to_string(banks);
    const std::string option = "--banks " + list + " ";
    times.read = repeat_runs("paced plixa_banks read " + option,
                             banks_transfer_program("read " + option + "backup", "banks read: 0 of " + count,
                                                    "backup: " + count + " banks read"),
                             "", paced_runs);
    times.write_unverified = repeat_runs(
        "paced plixa_banks write --no-verify " + option,
        banks_transfer_program("write --no-verify " + option + "plixa_memorybank",
                               "banks written: 0 of " + count, count + " records sent, not read back"),
        "", paced_runs);
    times.write = repeat_runs("paced plixa_banks write " + option,
                              banks_transfer_program("write " + option + "plixa_memorybank",
                                                     "banks written: 0 of " + count,
                                                     "the device holds plixa_memorybank"),
                              "", paced_runs);
    return times;
}

// One row of the table, its ratio against the limit; the median line's end.
double print_row(const char* name, const transfer_times& times, double quiet_wait, double limit)
{
    if (!times.failure.empty()) {
        std::printf("| %s | failed: %s |\n", name, times.failure.c_str());
        return 0;
    }
    const double wall = median(times.sim_end);
    const double ratio = (wall - quiet_wait) / limit;
    std::printf("| %s | %ld | %ld | %.3f | %.3f | %.3f | %.4f | %s |\n", name, times.counts.to_device,
                times.counts.from_device, wall, quiet_wait, limit, ratio, met(ratio <= 1.02));
    return wall;
}

// The rows of chosen banks, each against the wire time of its own bytes:
// write against its records' and its read-back's together. Returns write's
// median line's end, 0 when it failed.
double print_chosen_rows(const chosen_banks_times& chosen)
{
    const std::string banks =
        chosen.list + " (" + std::to_string(chosen.banks) + " bank" + (chosen.banks == 1 ? "" : "s") + ")";
    const double read_wire = wire_seconds(chosen.read);
    const double write_wire = wire_seconds(chosen.write_unverified);
    print_row(("read --banks " + banks).c_str(), chosen.read, 0, read_wire);
    print_row(("write --no-verify --banks " + banks).c_str(), chosen.write_unverified, quiet_wait_seconds,
              write_wire);
    return print_row(("write --banks " + banks).c_str(), chosen.write, quiet_wait_seconds,
                     write_wire + read_wire);
}

} // namespace

banks_transfer_times measure_banks_transfers(int paced_runs)
{
    banks_transfer_times times;
    // read from its request burst, when it shows that no bank has been read.
    times.read =
        repeat_runs("paced plixa_banks read",
                    banks_transfer_program("read backup", "banks read: 0 of 200", "backup: 200 banks read"),
                    "", paced_runs);
    // write from its first record, when it shows that none has been written.
    times.write_unverified =
        repeat_runs("paced plixa_banks write --no-verify",
                    banks_transfer_program("write --no-verify plixa_memorybank", "banks written: 0 of 200",
                                           "200 records sent, not read back"),
                    "", paced_runs);
    times.write = repeat_runs("paced plixa_banks write",
                              banks_transfer_program("write plixa_memorybank", "banks written: 0 of 200",
                                                     "the device holds plixa_memorybank"),
                              "", paced_runs);
    times.chosen.push_back(measure_chosen_banks("42", 1, paced_runs));
    times.chosen.push_back(measure_chosen_banks("1-10", 10, paced_runs));
    return times;
}

void collect_banks_transfer_failures(const banks_transfer_times& times, std::vector<std::string>& failures)
{
    const std::pair<const char*, const transfer_times*> rows[] = {
        {"paced plixa_banks read", &times.read},
        {"paced plixa_banks write --no-verify", &times.write_unverified},
        {"paced plixa_banks write", &times.write},
    };
    for (const auto& [what, row] : rows) {
        if (!row->failure.empty()) {
            failures.push_back(std::string(what) + ": " + row->failure);
        }
    }
    for (const chosen_banks_times& chosen : times.chosen) {
        for (const transfer_times* row : {&chosen.read, &chosen.write_unverified, &chosen.write}) {
            if (!row->failure.empty()) {
                failures.push_back("paced plixa_banks --banks " + chosen.list + ": " + row->failure);
            }
        }
    }
}

void print_banks_transfers(const banks_transfer_times& times, const transfer_times& download,
                           const transfer_times& upload)
{
    std::printf("### plixa_banks read and write at the line's pace: the median of the runs\n\n"
                "The times run from the first request (read) or the first record (write) to the line's end; "
                "write's quiet wait of %.3f s after its records, which keeps the device's answers to them "
                "out of what follows, is left out (on a pseudo-terminal there is no closing wait). "
                "Rows with --banks read or write only those banks, each against the wire time of its own "
                "bytes; below the table, write's time with --banks over the whole file's.\n\n"
                "| command | bytes to device | bytes from device | line's end (s) | quiet wait (s) | "
                "wire-time limit (s) | ratio | goal <= 1.02 |\n"
                "|---|---:|---:|---:|---:|---:|---:|---|\n",
                quiet_wait_seconds);
    if (!download.failure.empty() || !upload.failure.empty()) {
        std::printf("| all | failed: the download or the upload, whose wire times are the limits |\n\n");
        return;
    }
    const double download_wire = wire_seconds(download);
    const double upload_wire = wire_seconds(upload);
    const struct {
        const char* name;
        const transfer_times& times;
        double quiet_wait;
        double limit;
    } rows[] = {
        {"read (the download's)", times.read, 0, download_wire},
        {"write --no-verify (the upload's)", times.write_unverified, quiet_wait_seconds, upload_wire},
        {"write (the upload's and the download's)", times.write, quiet_wait_seconds,
         upload_wire + download_wire},
    };
    double whole_write = 0;
    for (const auto& row : rows) {
        const double wall = print_row(row.name, row.times, row.quiet_wait, row.limit);
        whole_write = &row.times == &times.write ? wall : whole_write;
    }
    std::vector<double> chosen_writes;
    for (const chosen_banks_times& chosen : times.chosen) {
        chosen_writes.push_back(print_chosen_rows(chosen));
    }
    std::printf("\n");
    for (std::size_t index = 0; index < times.chosen.size(); ++index) {
        if (chosen_writes[index] > 0 && whole_write > 0) {
            std::printf("write --banks %s takes %.4f of whole-file write's time, the quiet waits left out "
                        "(%.4f with them).\n",
                        times.chosen[index].list.c_str(),
                        (chosen_writes[index] - quiet_wait_seconds) / (whole_write - quiet_wait_seconds),
                        chosen_writes[index] / whole_write);
        }
    }
    std::printf("\n");
}
