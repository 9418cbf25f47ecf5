// The commands of plixa_banks. Each returns the program's exit status.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bank_file/restorable_capture.h"
#include "plixa_banks/bank_compare.h"
#include "plixa_banks/banks_state.h"

// 0 when the upload would send every record of the file, 1 when it would
// refuse the file or stop part-way, 2 when the file cannot be read.
int run_check(banks_state& state);

// 0 when the banks are shown, 1 when a bank asked for is not in the file, 2
// when the file cannot be read or taken apart.
int run_show(banks_state& state);

// 0 when the two files hold the same banks, 1 when they differ, 2 when
// either cannot be read or taken apart.
int run_diff(banks_state& state);

// 0 when the device holds the file's banks, 1 when it differs, 2 when the
// file or the device fails.
int run_verify(banks_state& state);

// What verify and write share.

// Checks, without opening it, that the node --port names is a character
// device and no terminal of the user's or of the machine's own, looked up
// with the user's own rights, and notes which node it is. False after a
// message that names it as given.
bool check_named_port(banks_state& state);

// Opens and locks state.link as plixa_load opens its line, with RTS/CTS
// flow control, leaving the user's terminal as it is; messages go to
// standard error. The line is the node that --port named and
// check_named_port checked, where one is given, else the built-in device
// path.
bool open_banks_link(banks_state& state);

// The banks show is asked for: the BANK operands, then those of --banks.
std::vector<std::string> banks_to_show(const banks_command& command);

// What the comparison of the device with the file found for one bank: a
// difference, an answer that the upload could not send back as the device
// sent it (with the rules it breaks), or both.
struct device_finding {
    const bank_difference* difference = nullptr;
    const bank_record* unrestorable = nullptr;
    reply_line_faults faults{};
};

// Each bank in which the device differs from the file, in the order of the
// numbers, and how many of the device's banks the file does not name; the
// findings point into differences and into the state.
struct device_comparison {
    std::vector<bank_difference> differences;
    std::vector<device_finding> findings;
    std::size_t not_in_file = 0;
};

// The comparison that compare_device_with_file reports.
device_comparison compare_device_banks(const banks_state& state);

// "the device's banks are more than a memory bank file can hold: over N
// bytes".
std::string too_large_words(const device_banks& banks);

// Those words printed as the report (not under --json) and kept as a failure.
void report_overflow(const banks_state& state);

// Compares each bank's reply lines in state.device, as the device sent them,
// with what the upload would send for that bank from state.first, and
// reports, in the order of the numbers. A bank whose answer breaks the
// file's layout is never held, whatever the file says. Prints nothing under
// --json. 0 when the device holds the file, 1 when it differs.
int compare_device_with_file(banks_state& state);

// Each rule by which the upload could not send the bank back as the device
// answered it, separated by semicolons.
std::string reply_rules_broken(const bank_record& answer, const reply_line_faults& faults);
