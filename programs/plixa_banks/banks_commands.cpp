// check, show, diff and verify, each from the command line to its report.
#include "plixa_banks/banks_commands.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "bank_file/restorable_capture.h"
#include "plixa_banks/bank_compare.h"
#include "plixa_banks/bank_show.h"
#include "plixa_banks/error_line.h"
#include "port/port_device.h"
#include "protocol/device_protocol.h"
#include "tool/visible_bytes.h"

namespace {

// Runs four commands over one shared state record: each loads its file or files into it, reports
// what it finds and returns 0, 1 or 2. Verify goes further: it reads the device into memory,
// closes the line, then merges the device's answers with the file's records into findings. Those
// findings point into the state and into the list of differences, so both must stay in place until
// the printing is done. Under --json the reports on standard output are skipped, but the state is
// still filled.
constexpr const char* device_label = "device";

// Reads a file for diff or verify, keeping the records of the banks chosen;
// false after reporting why not.
bool read_or_report(const std::string& name, const banks_command& command, loaded_file& file)
{
    file_fault fault;
    if (!read_file_records(name, file, fault)) {
        report_file_fault(name, fault);
        return false;
    }
    keep_chosen_records(command.chosen_banks, file.records);
    return true;
}

} // namespace

// Duplicates are kept: a bank named both as an operand and in --banks appears twice in the list,
// operands first.
std::vector<std::string> banks_to_show(const banks_command& command)
{
    std::vector<std::string> banks = command.banks;
    for (const int bank : command.chosen_banks) {
        banks.push_back(three_digit_text(bank));
    }
    return banks;
}

// The faults must have been found in this same answer, since the length quoted is read from its
// first line. An answer with a wrong first line and a CR in its third gives two rules joined by ";
// ", and one with no faults gives an empty string.
std::string reply_rules_broken(const bank_record& answer, const reply_line_faults& faults)
{
    std::string rules;
    const auto add = [&rules](const std::string& rule) { rules += (rules.empty() ? "" : "; ") + rule; };
    if (faults.first_line_length_wrong) {
        add("line 1 is " + std::to_string(answer.lines[0].size()) + " bytes, not " +
            std::to_string(first_line_length));
    }
    for (int line = 0; line < 3; ++line) {
        if (line == 1 && faults.blank_in_second_line) {
            add("line 2 holds a blank");
        }
        if (faults.carriage_return[line]) {
            add("line " + std::to_string(line + 1) + " holds a CR");
        }
    }
    return rules;
}

bool check_named_port(banks_state& state)
{
    port_device device;
    std::string error;
    const port_check check =
        open_port_device(state.command.port, invoking_user{}, "plixa_banks", device, error);
    struct stat status {};
    if (check == port_check::usable && fstat(device.node, &status) == 0) {
        state.port_node = {status.st_dev, status.st_ino};
    }
    // Closed before the result is looked at, so the usable and the refused port both pass through
    // here; the node's identity was taken above while its descriptor was still open.
    close_port_device(device);
    if (check != port_check::usable) {
        std::fprintf(stderr, "plixa_banks: %s\n", error.c_str());
        note_failure(error);
        return false;
    }
    return true;
}

// Opens and locks the line as plixa_load does, with RTS/CTS flow control,
// leaving the user's terminal as it is; messages go to standard error.
bool open_banks_link(banks_state& state)
{
    // Without --port both the path and the checked node are null, which selects the built-in
    // device path. With it, check_named_port must have run first, because the node it noted is
    // what the link is given to check against.
    const bool named = !state.command.port.empty();
    const serial_link_options options{.hardware_flow_control = true,
                                      .leading_line_feed = false,
                                      .keep_terminal_settings = true,
                                      .program_name = "plixa_banks",
                                      .device_path = named ? state.command.port.c_str() : nullptr,
                                      .checked_node = named ? &state.port_node : nullptr,
                                      .note_failure = note_failure};
    return serial_link_open(options, state.link);
}

namespace {

// verify's summary: the banks compared, and those the file leaves alone.
void print_verify_summary(const banks_state& state, std::size_t differing, std::size_t not_in_file)
{
    // The count is of findings, so a bank that matches the file but is not restorable counts as
    // differing. One finding and three banks missing from the file print "differs from FILE in 1
    // bank; 3 banks of the device not in FILE, not compared".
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

// Names each rule by which the upload could not send the bank back as the
// device answered it.
void print_reply_line_faults(const bank_record& answer, const reply_line_faults& faults)
{
    std::printf("bank %s: not restorable: %s\n", visible_number(answer.number).c_str(),
                reply_rules_broken(answer, faults).c_str());
}

// Compares the three number bytes from the left, which for three-digit text is numeric order: 009
// comes before 010.
bool comes_before(const bank_difference& difference, const bank_record& answer)
{
    return difference.number <
           std::array<unsigned char, 3>{answer.number[0], answer.number[1], answer.number[2]};
}

// Prints the findings, then the summary.
void print_device_comparison(const banks_state& state, const device_comparison& comparison)
{
    for (const device_finding& finding : comparison.findings) {
        if (finding.unrestorable != nullptr) {
            print_reply_line_faults(*finding.unrestorable, finding.faults);
        }
        if (finding.difference != nullptr) {
            print_difference(*finding.difference, device_label, state.first.name);
        }
    }
    print_verify_summary(state, comparison.findings.size(), comparison.not_in_file);
}

// verify --banks: FILE must hold a record of each bank chosen, or a bank
// asked to be confirmed would go unconfirmed. False after the message, with
// the device not read.
bool holds_every_chosen_bank(const banks_state& state)
{
    const std::string lacking = chosen_banks_lacking(state.command.chosen_banks, state.first.records);
    if (lacking.empty()) {
        return true;
    }
    const std::string error = state.first.name + ": no record of bank " + lacking + "; nothing compared";
    std::fprintf(stderr, "plixa_banks: %s\n", error.c_str());
    note_failure(error);
    return false;
}

} // namespace

// A single merge pass over the answers and the differences, which relies on both being in
// ascending order of bank number. Say the device answers 001 and 003, and the file holds 002 and
// an identical, well-formed 003. Then 001 adds one to not_in_file, 002 becomes a finding just
// before 003 is handled, and 003 adds nothing.
device_comparison compare_device_banks(const banks_state& state)
{
    const std::vector<bank_record>& answers = state.device.answers;
    device_comparison comparison;
    // The device is the first side and the file the second, so only_in_first means a bank the file
    // lacks. The list must not change after this, as findings keep pointers to its elements;
    // moving the vector on return leaves them valid.
    comparison.differences = compare_banks(answers, state.first.records);
    const std::vector<bank_difference>& differences = comparison.differences;
    auto difference = differences.begin();
    // Takes the file-only banks numbered before the given answer, or those remaining when given
    // null. It stops at a difference of another kind, which belongs to an answer still to come.
    const auto add_file_only_banks = [&](const bank_record* before) {
        for (; difference != differences.end() && difference->kind == difference_kind::only_in_second &&
               (before == nullptr || comes_before(*difference, *before));
             ++difference) {
            comparison.findings.push_back({.difference = &*difference});
        }
    };
    for (const bank_record& answer : answers) {
        add_file_only_banks(&answer);
        // Matched by address, not by number: the difference must point at this very element of the
        // answers, so comparing a copy of them would match nothing.
        const bool listed = difference != differences.end() && difference->first == &answer;
        // A bank the file does not name is counted and passed over before its reply lines are
        // examined, so a broken layout there yields no finding.
        if (listed && difference->kind == difference_kind::only_in_first) {
            ++comparison.not_in_file;
            ++difference;
            continue;
        }
        // The layout is examined even when the bank equals the file's, so equal contents alone do
        // not make a bank held.
        device_finding finding{.faults = find_reply_line_faults(answer.lines)};
        if (!no_reply_line_faults(finding.faults)) {
            finding.unrestorable = &answer;
        }
        if (listed) {
            finding.difference = &*difference;
            ++difference;
        }
        if (finding.difference != nullptr || finding.unrestorable != nullptr) {
            comparison.findings.push_back(finding);
        }
    }
    // File banks numbered after the last answer have no answer to trigger them, so they are
    // collected here.
    add_file_only_banks(nullptr);
    return comparison;
}

// The limit quoted is the capacity of the array, not the length received. It depends on bytes
// being an array member; for a pointer, sizeof would give the pointer's size.
std::string too_large_words(const device_banks& banks)
{
    return "the device's banks are more than a memory bank file can hold: over " +
           std::to_string(sizeof banks.bytes) + " bytes";
}

void report_overflow(const banks_state& state)
{
    const std::string words = too_large_words(state.device);
    if (!state.command.json) {
        std::printf("%s\n", words.c_str());
    }
    note_failure(words);
}

int compare_device_with_file(banks_state& state)
{
    state.device_compared = true;
    const device_comparison comparison = compare_device_banks(state);
    if (!state.command.json) {
        print_device_comparison(state, comparison);
    }
    // Banks the file does not name leave the status at 0: they appear in the summary but are not
    // findings.
    return comparison.findings.empty() ? exit_same : exit_different;
}

int run_check(banks_state& state)
{
    const std::string& name = state.command.files.front();
    // The bytes go into the state rather than a local buffer because the check's records point
    // into them and are used after this call.
    if (!check_bank_file(name, state.first.bytes, state.check)) {
        report_file_fault(name, state.check.fault);
        return exit_trouble;
    }
    state.files_loaded = true;
    if (!state.command.chosen_banks.empty()) {
        // Narrowed before both the report and the verdict, so the two speak of the same banks.
        narrow_to_banks(state.check, state.command.chosen_banks);
    }
    if (!state.command.json) {
        print_check_report(name, state.check);
    }
    return sound_backup(state.check) ? exit_same : exit_different;
}

int run_show(banks_state& state)
{
    const std::string& name = state.command.files.front();
    file_fault fault;
    if (!load_file(name, state.first, fault)) {
        report_file_fault(name, fault);
        return exit_trouble;
    }
    // --json outranks --plain. The table call below still runs with form none, because it also
    // gathers the missing banks and the faults.
    const table_form form = state.command.json    ? table_form::none
                            : state.command.plain ? table_form::plain
                                                  : table_form::padded;
    state.files_loaded = true;
    state.shown = print_bank_table(state.first, banks_to_show(state.command), form);
    const shown_table& shown = state.shown;
    for (const file_fault& record_fault : shown.faults) {
        report_file_fault(name, record_fault);
    }
    for (const std::string& bank : shown.missing) {
        std::fprintf(stderr, "plixa_banks: %s: no bank %s\n", name.c_str(), bank.c_str());
        note_failure(name + ": no bank " + bank);
    }
    // A fault outranks a missing bank: with both, the messages for both are printed and the status
    // is 2.
    if (!shown.faults.empty()) {
        return exit_trouble;
    }
    return shown.missing.empty() ? exit_same : exit_different;
}

int run_diff(banks_state& state)
{
    const std::string& first = state.command.files[0];
    const std::string& second = state.command.files[1];
    // The second file is not read when the first fails, so one run reports one unreadable file at
    // most.
    if (!read_or_report(first, state.command, state.first) ||
        !read_or_report(second, state.command, state.second)) {
        return exit_trouble;
    }
    state.files_loaded = true;
    const std::vector<bank_difference> differences = compare_banks(state.first.records, state.second.records);
    if (!state.command.json) {
        for (const bank_difference& difference : differences) {
            print_difference(difference, first, second);
        }
    }
    return differences.empty() ? exit_same : exit_different;
}

int run_verify(banks_state& state)
{
    state.started = std::chrono::steady_clock::now();
    // The order matters: the file is read and checked for the chosen banks before the line is
    // opened, so a bad file ends the run without touching the device.
    if (!read_or_report(state.command.files.front(), state.command, state.first) ||
        !holds_every_chosen_bank(state) || !open_banks_link(state)) {
        return exit_trouble;
    }
    // No deadline is given, so the readout sets its own from the number of banks and the timeout.
    const readout_options options{.timeout_seconds = state.command.timeout_seconds,
                                  .banks = state.command.chosen_banks};
    const readout_result result = read_device_banks(state.link, options, state.device);
    // The answers are in memory by now, so the comparison and its printing do not keep the line
    // locked.
    serial_link_close(state.link);
    if (result == readout_result::failed) {
        return exit_trouble;
    }
    // The readout reports its own failures but not an overflow, so that is reported here. It
    // counts as a difference, status 1, and no bank is compared.
    if (result == readout_result::overflowed) {
        report_overflow(state);
        return exit_different;
    }
    return compare_device_with_file(state);
}
