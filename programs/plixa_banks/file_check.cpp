// The check of a memory bank file against what the upload does with it.
#include "plixa_banks/file_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "bank_file/record_check.h"
#include "protocol/device_protocol.h"
#include "tool/json_writer.h"
#include "tool/visible_bytes.h"
#include "transfer/bank_sending.h"

namespace {

// Appends an item to a list of items separated by commas.
void add_item(std::string& items, const std::string& item)
{
    items += (items.empty() ? "" : ", ") + item;
}

// Each bank of 001 to 200 that a record names, with the lines naming it.
std::map<int, std::vector<std::size_t>> lines_naming_each_bank(const check_report& report)
{
    std::map<int, std::vector<std::size_t>> lines_of_bank;
    for (std::size_t index = 0; index < report.records.size(); ++index) {
        const int bank = bank_named_by(report.records[index].number);
        if (bank >= 0) {
            lines_of_bank[bank].push_back(report.lines[index]);
        }
    }
    return lines_of_bank;
}

// Banks that more than one record names, each with the lines naming it.
std::string banks_named_twice(const check_report& report)
{
    std::string items;
    for (const auto& [bank, lines] : lines_naming_each_bank(report)) {
        if (lines.size() > 1) {
            std::string where;
            for (std::size_t line : lines) {
                add_item(where, std::to_string(line));
            }
            add_item(items, three_digit_text(bank) + " (lines " + where + ")");
        }
    }
    return items;
}

// Banks among those wanted that no record names, runs of them as first-last.
std::string banks_missing(const std::vector<bank_record>& records, const bool (&wanted)[last_bank + 1])
{
    bool named[last_bank + 1] = {};
    for (const bank_record& record : records) {
        const int bank = bank_named_by(record.number);
        if (bank >= 0) {
            named[bank] = true;
        }
    }
    const auto missing = [&](int bank) { return wanted[bank] && !named[bank]; };
    std::string items;
    for (int bank = first_bank; bank <= last_bank; ++bank) {
        if (!missing(bank)) {
            continue;
        }
        int last = bank;
        while (last < last_bank && missing(last + 1)) {
            ++last;
        }
        add_item(items, last == bank ? three_digit_text(bank)
                                     : three_digit_text(bank) + "-" + three_digit_text(last));
        bank = last;
    }
    return items;
}

// Banks of 001 to 200, or only those the report is narrowed to, that no
// record names.
std::string banks_missing(const check_report& report)
{
    bool wanted[last_bank + 1] = {};
    for (int bank = first_bank; bank <= last_bank; ++bank) {
        wanted[bank] = report.banks.empty();
    }
    for (const int bank : report.banks) {
        wanted[bank] = true;
    }
    return banks_missing(report.records, wanted);
}

// Record numbers that name no bank of 001 to 200, with their lines.
std::string numbers_outside(const check_report& report)
{
    std::string items;
    for (std::size_t index = 0; index < report.records.size(); ++index) {
        const bank_record& record = report.records[index];
        if (bank_named_by(record.number) < 0) {
            add_item(items,
                     visible_number(record.number) + " (line " + std::to_string(report.lines[index]) + ")");
        }
    }
    return items;
}

// Records whose number is below that of the record before them.
std::string records_out_of_order(const check_report& report)
{
    std::string items;
    for (std::size_t index = 1; index < report.records.size(); ++index) {
        const bank_record& record = report.records[index];
        const bank_record& before = report.records[index - 1];
        if (std::memcmp(record.number, before.number, 3) < 0) {
            add_item(items, visible_number(record.number) + " on line " +
                                std::to_string(report.lines[index]) + " after " +
                                visible_number(before.number));
        }
    }
    return items;
}

// Why the records' numbers make the file one the device would partly
// refuse or take two ways: numbers that name no bank, banks named twice.
// "" when every record names a bank of its own.
std::string numbers_fault(const check_report& report)
{
    std::string words;
    const auto add = [&words](const char* title, const std::string& items) {
        if (!items.empty()) {
            words += (words.empty() ? "" : "; ") + std::string(title) + ": " + items;
        }
    };
    add("numbers outside 001 to 200, whose bank writes the device refuses", numbers_outside(report));
    add("banks named twice", banks_named_twice(report));
    add("banks chosen that no record names", chosen_banks_missing(report));
    return words;
}

// Prints one finding: its title and its items, or "none".
void print_finding(const char* title, const std::string& items)
{
    std::printf("  %s: %s\n", title, items.empty() ? "none" : items.c_str());
}

// The first line of the report: what the upload does with the file.
void print_verdict(const std::string& name, const check_report& report)
{
    if (report.refused) {
        std::printf("%s: U sends nothing: %s\n", name.c_str(), file_fault_words(report.fault).c_str());
    } else if (report.stopped) {
        const std::size_t sent = report.records.size();
        std::printf("%s: U sends %zu record%s, then stops: %s\n", name.c_str(), sent, sent == 1 ? "" : "s",
                    file_fault_words(report.fault).c_str());
    } else {
        std::printf("%s: U sends every record\n", name.c_str());
    }
}

// The records_out_of_order field: each record whose number is below that of
// the record before it, with the number before it.
void json_records_out_of_order(const check_report& report, json_writer& json)
{
    json_key(json, "records_out_of_order");
    json_open_array(json);
    for (std::size_t index = 1; index < report.records.size(); ++index) {
        const bank_record& record = report.records[index];
        const bank_record& before = report.records[index - 1];
        if (std::memcmp(record.number, before.number, 3) < 0) {
            json_open_object(json);
            json_key(json, "number");
            json_bytes(json, record.number);
            json_key(json, "line");
            json_number(json, report.lines[index]);
            json_key(json, "after");
            json_bytes(json, before.number);
            json_close_object(json);
        }
    }
    json_close_array(json);
}

} // namespace

bool check_bank_file(const std::string& name, unsigned char (&image)[upload_image_size], check_report& report)
{
    report = check_report{};
    std::size_t length = 0;
    const file_load load = load_named_bank_file(name.c_str(), image, length, byte_form::as_sent);
    if (load.failure != load_failure::none) {
        // A file too large or empty is one that U refuses; one that cannot
        // be opened or read cannot be checked.
        report.fault = fault_of_load(load);
        report.refused = load.failure == load_failure::too_large || load.failure == load_failure::empty;
        return report.refused;
    }
    report.loaded = {image, length};
    report.stopped = !take_all_records(report.loaded, report.records, report.lines, report.fault);
    for (const bank_record& record : report.records) {
        report.bytes_sent += record_bytes_sent(record);
    }
    report.numbers_fault = numbers_fault(report);
    return true;
}

void narrow_to_banks(check_report& report, const std::vector<int>& banks)
{
    report.banks = banks;
    keep_chosen_records(report.banks, report.records, &report.lines);
    report.bytes_sent = 0;
    for (const bank_record& record : report.records) {
        report.bytes_sent += record_bytes_sent(record);
    }
    report.numbers_fault = numbers_fault(report);
}

std::string chosen_banks_missing(const check_report& report)
{
    return report.banks.empty() ? "" : banks_missing(report);
}

std::string chosen_banks_lacking(std::span<const int> banks, const std::vector<bank_record>& records)
{
    bool wanted[last_bank + 1] = {};
    for (const int bank : banks) {
        wanted[bank] = true;
    }
    return banks_missing(records, wanted);
}

void print_check_report(const std::string& name, const check_report& report)
{
    print_verdict(name, report);
    std::printf("  records sent: %zu\n", report.records.size());
    std::printf("  bytes sent: %zu, %.2f s at %d baud\n", report.bytes_sent, line_seconds(report.bytes_sent),
                line_rate);
    if (report.refused) {
        return;
    }
    print_finding("banks named twice", banks_named_twice(report));
    print_finding("banks missing, kept as they are", banks_missing(report));
    print_finding("numbers outside 001 to 200", numbers_outside(report));
    print_finding("records out of order", records_out_of_order(report));
    if (!report.numbers_fault.empty()) {
        std::printf("%s: not a sound backup: %s\n", name.c_str(), report.numbers_fault.c_str());
    }
}

bool sends_every_record(const check_report& report)
{
    return !report.refused && !report.stopped;
}

bool sound_backup(const check_report& report)
{
    return sends_every_record(report) && report.numbers_fault.empty();
}

void json_check_findings(const check_report& report, json_writer& json)
{
    const std::map<int, std::vector<std::size_t>> lines_of_bank = lines_naming_each_bank(report);
    json_key(json, "banks_named_twice");
    json_open_array(json);
    for (const auto& [bank, lines] : lines_of_bank) {
        if (lines.size() > 1) {
            json_open_object(json);
            json_key(json, "bank");
            json_string(json, three_digit_text(bank));
            json_key(json, "lines");
            json_numbers(json, lines);
            json_close_object(json);
        }
    }
    json_close_array(json);
    json_key(json, "banks_missing");
    json_open_array(json);
    for (int bank = first_bank; bank <= last_bank && !report.refused; ++bank) {
        const bool wanted =
            report.banks.empty() || std::ranges::find(report.banks, bank) != report.banks.end();
        if (wanted && !lines_of_bank.contains(bank)) {
            json_string(json, three_digit_text(bank));
        }
    }
    json_close_array(json);
    json_key(json, "numbers_outside");
    json_open_array(json);
    for (std::size_t index = 0; index < report.records.size(); ++index) {
        if (bank_named_by(report.records[index].number) < 0) {
            json_open_object(json);
            json_key(json, "number");
            json_bytes(json, report.records[index].number);
            json_key(json, "line");
            json_number(json, report.lines[index]);
            json_close_object(json);
        }
    }
    json_close_array(json);
    json_records_out_of_order(report, json);
}
