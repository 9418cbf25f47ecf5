// The documents of --json, one object each, the same for every command in
// its frame: command, the command's fields, failures, exit_status.
#include "plixa_banks/json_reports.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>

#include "plixa_banks/bank_compare.h"
#include "plixa_banks/bank_show.h"
#include "plixa_banks/banks_commands.h"
#include "plixa_banks/error_line.h"
#include "protocol/device_protocol.h"

namespace {

// The record of FILE that holds the bank in the device after an upload:
// the last that names it.
const bank_record* file_record_of(const banks_state& state, const unsigned char (&number)[3])
{
    const std::vector<bank_record>& records = state.first.records;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (std::equal(number, number + 3, record->number)) {
            return &*record;
        }
    }
    return nullptr;
}

// The first bytes, up to three, of the given line of the loaded file: the
// number of the record that starts there.
std::span<const unsigned char> record_start_number(std::span<const unsigned char> loaded, std::size_t line)
{
    std::size_t start = 0;
    for (std::size_t at = 1; at < line && start < loaded.size(); ++start) {
        at += loaded[start] == '\n' ? 1 : 0;
    }
    std::size_t end = start;
    while (end < loaded.size() && end - start < 3 && loaded[end] != '\n') {
        ++end;
    }
    return loaded.subspan(start, end - start);
}

std::span<const unsigned char> number_of(const bank_record& record)
{
    return record.number;
}

// A fault as an object: what, line (null where there is none) and reason.
void json_fault(json_writer& json, const file_fault& fault)
{
    json_open_object(json);
    json_key(json, "what");
    json_string(json, fault.what_failed);
    json_key(json, "line");
    if (fault.line == 0) {
        json_null(json);
    } else {
        json_number(json, fault.line);
    }
    json_key(json, "reason");
    json_string(json, fault.error);
    json_close_object(json);
}

// A side's lines of a bank, or null where that side lacks the bank.
void json_side(json_writer& json, const bank_record* record)
{
    if (record == nullptr) {
        json_null(json);
    } else {
        json_bank_lines(json, *record);
    }
}

// One bank that differs: its number, the side it is only in (or null),
// each side's lines under its key and the lines that differ.
void json_difference(json_writer& json, const bank_difference& difference, const char* first_key,
                     const char* second_key)
{
    json_key(json, "bank");
    json_bytes(json, difference.number);
    json_key(json, "only_in");
    if (difference.kind == difference_kind::lines_differ) {
        json_null(json);
    } else {
        json_string(json, difference.kind == difference_kind::only_in_first ? first_key : second_key);
    }
    json_key(json, first_key);
    json_side(json, difference.first);
    json_key(json, second_key);
    json_side(json, difference.second);
    std::vector<std::size_t> lines;
    for (int line = 0; line < 3 && difference.kind == difference_kind::lines_differ; ++line) {
        if (!same_bank_line(difference.first->lines[line], difference.second->lines[line])) {
            lines.push_back(static_cast<std::size_t>(line) + 1);
        }
    }
    json_key(json, "lines_differing");
    json_numbers(json, lines);
}

// The records that check finds, each with its number, line and result: the
// records sent, then the one the upload stops at.
void json_checked_records(json_writer& json, const check_report& report)
{
    json_open_array(json);
    for (std::size_t index = 0; index < report.records.size(); ++index) {
        json_open_object(json);
        json_key(json, "number");
        json_bytes(json, number_of(report.records[index]));
        json_key(json, "line");
        json_number(json, report.lines[index]);
        json_key(json, "result");
        json_string(json, "sent");
        json_close_object(json);
    }
    if (report.stopped) {
        json_open_object(json);
        json_key(json, "number");
        json_bytes(json, record_start_number(report.loaded, report.fault.line));
        json_key(json, "line");
        json_number(json, report.fault.line);
        json_key(json, "result");
        json_string(json, report.fault.what_failed);
        json_key(json, "reason");
        json_string(json, report.fault.error);
        json_close_object(json);
    }
    json_close_array(json);
}

// The seconds from the command's start to now; 0 for one that ended before
// it began to use the device.
double seconds_taken(const banks_state& state)
{
    if (state.started == std::chrono::steady_clock::time_point{}) {
        return 0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - state.started).count();
}

// The numbers of the records as an array of strings.
void json_numbers_of(json_writer& json, std::span<const bank_record> records)
{
    json_open_array(json);
    for (const bank_record& record : records) {
        json_bytes(json, number_of(record));
    }
    json_close_array(json);
}

// verify's and write's comparison of the device with FILE: every bank that
// differs, with the device's and the file's lines, and the rules by which
// an answer could not be sent back; null when the banks were not compared.
void json_device_comparison(const banks_state& state, json_writer& json)
{
    json_key(json, "differences");
    if (!state.device_compared) {
        json_null(json);
        return;
    }
    const device_comparison comparison = compare_device_banks(state);
    json_open_array(json);
    for (const device_finding& finding : comparison.findings) {
        json_open_object(json);
        if (finding.difference != nullptr) {
            json_difference(json, *finding.difference, "device", "file");
        } else {
            json_key(json, "bank");
            json_bytes(json, number_of(*finding.unrestorable));
            json_key(json, "only_in");
            json_null(json);
            json_key(json, "device");
            json_bank_lines(json, *finding.unrestorable);
            json_key(json, "file");
            json_side(json, file_record_of(state, finding.unrestorable->number));
            json_key(json, "lines_differing");
            json_numbers(json, {});
        }
        json_key(json, "not_restorable");
        if (finding.unrestorable == nullptr) {
            json_null(json);
        } else {
            json_string(json, reply_rules_broken(*finding.unrestorable, finding.faults));
        }
        json_close_object(json);
    }
    json_close_array(json);
    json_key(json, "banks_not_in_file");
    json_number(json, comparison.not_in_file);
}

} // namespace

void json_check(const banks_state& state, int /*status*/, json_writer& json)
{
    const check_report& report = state.check;
    json_key(json, "file");
    json_string(json, state.command.files.front());
    if (!state.files_loaded) {
        return;
    }
    json_key(json, "sends_whole_file");
    json_bool(json, sends_every_record(report));
    json_key(json, "refused");
    json_bool(json, report.refused);
    json_key(json, "fault");
    if (sends_every_record(report)) {
        json_null(json);
    } else {
        json_fault(json, report.fault);
    }
    json_key(json, "records");
    json_checked_records(json, report);
    json_key(json, "bytes_sent");
    json_number(json, report.bytes_sent);
    json_key(json, "line_seconds");
    json_seconds(json, line_seconds(report.bytes_sent));
    json_check_findings(report, json);
    json_key(json, "sound_backup");
    json_bool(json, sound_backup(report));
}

void json_show(const banks_state& state, int /*status*/, json_writer& json)
{
    json_key(json, "file");
    json_string(json, state.command.files.front());
    if (!state.files_loaded) {
        return;
    }
    json_key(json, "banks");
    json_bank_list(state.first, banks_to_show(state.command), json);
    json_key(json, "missing");
    json_string_array(json, state.shown.missing);
}

void json_diff(const banks_state& state, int /*status*/, json_writer& json)
{
    json_key(json, "first");
    json_string(json, state.command.files[0]);
    json_key(json, "second");
    json_string(json, state.command.files[1]);
    if (!state.files_loaded) {
        return;
    }
    json_key(json, "differences");
    json_open_array(json);
    for (const bank_difference& difference : compare_banks(state.first.records, state.second.records)) {
        json_open_object(json);
        json_difference(json, difference, "first", "second");
        json_close_object(json);
    }
    json_close_array(json);
}

void json_verify(const banks_state& state, int /*status*/, json_writer& json)
{
    json_key(json, "file");
    json_string(json, state.command.files.front());
    json_device_comparison(state, json);
    json_key(json, "seconds");
    json_seconds(json, seconds_taken(state));
}

void json_read(const banks_state& state, int status, json_writer& json)
{
    const device_banks& banks = state.device;
    json_key(json, "file");
    json_string(json, state.command.files.front());
    json_key(json, "written");
    json_bool(json, status == exit_same);
    json_key(json, "banks_read");
    json_numbers_of(
        json, std::span(banks.answers).first(static_cast<std::size_t>(banks.capture.records_completed)));
    json_key(json, "bytes");
    json_number(json, status == exit_same ? banks.length : 0);
    json_key(json, "seconds");
    json_seconds(json, seconds_taken(state));
}

void json_write(const banks_state& state, int /*status*/, json_writer& json)
{
    json_key(json, "file");
    json_string(json, state.command.files.front());
    json_key(json, "records_in_file");
    json_number(json, state.check.records.size());
    json_key(json, "banks_sent");
    json_numbers_of(json, std::span(state.check.records).first(state.records_sent));
    json_key(json, "read_back");
    json_bool(json, state.device_compared);
    json_device_comparison(state, json);
    json_key(json, "seconds");
    json_seconds(json, seconds_taken(state));
}

void print_json_report(const banks_state& state, int status)
{
    json_writer json;
    json_open_object(json);
    json_key(json, "command");
    json_string(json, state.command.row->name);
    state.command.row->json_report(state, status, json);
    json_key(json, "failures");
    json_string_array(json, noted_failures());
    json_key(json, "exit_status");
    json_number(json, static_cast<std::size_t>(status));
    json_close_object(json);
    std::fputs((json.text + "\n").c_str(), stdout);
}
