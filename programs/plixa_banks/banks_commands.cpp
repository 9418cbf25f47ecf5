// check, show, diff and verify, each from the command line to its report.
#include "plixa_banks/banks_commands.h"

#include <cstdio>
#include <string>

#include "plixa_banks/bank_compare.h"
#include "plixa_banks/bank_show.h"

namespace {

constexpr const char* device_label = "device";

// Reads a file for show, diff or verify; false after reporting why not.
bool read_or_report(const std::string& name, bank_file& file)
{
    bank_file_fault fault;
    if (!read_bank_file(name, file, fault)) {
        report_bank_file_fault(name, fault);
        return false;
    }
    return true;
}

// Opens and locks the line as plixa_load does, with RTS/CTS flow control,
// leaving the user's terminal as it is; messages go to standard error.
bool open_line_for_verify(serial_link& link)
{
    const serial_link_options options{.hardware_flow_control = true,
                                      .leading_line_feed = false,
                                      .keep_terminal_settings = true,
                                      .program_name = "plixa_banks"};
    return serial_link_open(options, link);
}

// verify's summary: the banks compared, and those the file leaves alone.
void print_verify_summary(const banks_state& state, std::size_t differing, std::size_t not_in_file)
{
    const char* file = state.first.name.c_str();
    if (differing == 0) {
        std::printf("the device holds %s", file);
    } else {
        std::printf("the device differs from %s in %zu bank%s", file, differing, differing == 1 ? "" : "s");
    }
    if (not_in_file > 0) {
        std::printf("; %zu bank%s of the device not in %s, not compared", not_in_file,
                    not_in_file == 1 ? "" : "s", file);
    }
    std::printf("\n");
}

// Compares the device's banks, as captured, with the file's and reports.
int compare_device_with_file(banks_state& state)
{
    std::vector<bank_record> device_records;
    std::vector<std::size_t> lines;
    bank_file_fault fault;
    if (!take_all_records({state.device.bytes, state.device.length}, device_records, lines, fault)) {
        std::printf(
            "the device's banks, as a download would store them, cannot be restored: %s on line %zu\n",
            fault.what.c_str(), fault.line);
        return exit_different;
    }
    std::size_t differing = 0;
    std::size_t not_in_file = 0;
    for (const bank_difference& difference : compare_banks(device_records, state.first.records)) {
        if (difference.kind == difference_kind::only_in_first) {
            ++not_in_file;
            continue;
        }
        print_difference(difference, device_label, state.first.name);
        ++differing;
    }
    print_verify_summary(state, differing, not_in_file);
    return differing == 0 ? exit_same : exit_different;
}

} // namespace

int run_check(banks_state& state)
{
    const std::string& name = state.command.files.front();
    if (!check_bank_file(name, state.first.bytes, state.check)) {
        report_bank_file_fault(name, state.check.fault);
        return exit_trouble;
    }
    print_check_report(name, state.check);
    return sends_every_record(state.check) ? exit_same : exit_different;
}

int run_show(banks_state& state)
{
    const std::string& name = state.command.files.front();
    bank_file_fault fault;
    if (!load_bank_file(name, state.first, fault)) {
        report_bank_file_fault(name, fault);
        return exit_trouble;
    }
    const shown_table shown = print_bank_table(state.first, state.command.banks);
    for (const bank_file_fault& record_fault : shown.faults) {
        report_bank_file_fault(name, record_fault);
    }
    for (const std::string& bank : shown.missing) {
        std::fprintf(stderr, "plixa_banks: %s: no bank %s\n", name.c_str(), bank.c_str());
    }
    if (!shown.faults.empty()) {
        return exit_trouble;
    }
    return shown.missing.empty() ? exit_same : exit_different;
}

int run_diff(banks_state& state)
{
    const std::string& first = state.command.files[0];
    const std::string& second = state.command.files[1];
    if (!read_or_report(first, state.first) || !read_or_report(second, state.second)) {
        return exit_trouble;
    }
    const std::vector<bank_difference> differences = compare_banks(state.first.records, state.second.records);
    for (const bank_difference& difference : differences) {
        print_difference(difference, first, second);
    }
    return differences.empty() ? exit_same : exit_different;
}

int run_verify(banks_state& state)
{
    if (!read_or_report(state.command.files.front(), state.first) || !open_line_for_verify(state.link)) {
        return exit_trouble;
    }
    const readout_result result = read_device_banks(state.link, state.command.timeout_seconds, state.device);
    serial_link_close(state.link);
    if (result == readout_result::failed) {
        return exit_trouble;
    }
    if (result == readout_result::overflowed) {
        std::printf("the device's banks are more than a memory bank file can hold: over %zu bytes\n",
                    sizeof state.device.bytes);
        return exit_different;
    }
    return compare_device_with_file(state);
}
