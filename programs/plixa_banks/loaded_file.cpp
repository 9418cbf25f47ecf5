// Reading a memory bank file for showing and comparing.
#include "plixa_banks/loaded_file.h"

#include <algorithm>
#include <cstdio>

#include "bank_file/record_check.h"
#include "bank_file/record_fault.h"
#include "plixa_banks/error_line.h"

// Only a file that cannot be opened carries the system's error, joined to the failure words. Too
// large and empty put their reason in the error field instead, so file_fault_words prints it after
// the words. The line stays 0 because no record has been looked at yet.
file_fault fault_of_load(const file_load& load)
{
    switch (load.failure) {
    case load_failure::cannot_open:
        return {std::string(load_failure_words(load.failure)) + ": " + load.error, 0};
    case load_failure::too_large:
        return {load_failure_words(load.failure), 0, file_too_large_reason()};
    case load_failure::empty:
        return {load_failure_words(load.failure), 0, empty_file_reason()};
    case load_failure::unreadable:
    case load_failure::none:
        break;
    }
    return {load_failure_words(load.failure), 0};
}

bool load_file(const std::string& name, loaded_file& file, file_fault& fault)
{
    file.name = name;
    // The old records point into bytes, which the load below overwrites, so they are dropped
    // first.
    file.records.clear();
    const file_load load = load_named_bank_file(name.c_str(), file.bytes, file.length, byte_form::as_stored);
    // Showing and comparing take an empty file as it is: no record.
    if (load.failure != load_failure::none && load.failure != load_failure::empty) {
        fault = fault_of_load(load);
        return false;
    }
    return true;
}

bool read_file_records(const std::string& name, loaded_file& file, file_fault& fault)
{
    std::vector<std::size_t> lines;
    // The records are taken apart only after a successful load; otherwise the fault from load_file
    // stands.
    return load_file(name, file, fault) &&
           take_all_records({file.bytes, file.length}, file.records, lines, fault);
}

bool take_all_records(std::span<const unsigned char> loaded, std::vector<bank_record>& records,
                      std::vector<std::size_t>& lines, file_fault& fault)
{
    // At most one record a line: room for all of them from the start.
    const auto most = static_cast<std::size_t>(std::count(loaded.begin(), loaded.end(), '\n')) + 1;
    records.clear();
    lines.clear();
    records.reserve(most);
    lines.reserve(most);
    std::size_t position = 0;
    // Empty input skips the loop and succeeds with no records.
    while (position < loaded.size()) {
        bank_record record{};
        const record_check check = take_checked_record(loaded, position, record);
        if (check.form != record_form::record_well_formed) {
            fault = {record_form_words(check.form), check.line_number, record_fault_reason(loaded, position)};
            return false;
        }
        // Reached only by a well-formed record, so after a fault both lists hold just the records
        // before it, index for index.
        records.push_back(record);
        lines.push_back(check.line_number);
    }
    return true;
}

void keep_chosen_records(std::span<const int> banks, std::vector<bank_record>& records,
                         std::vector<std::size_t>* lines)
{
    if (banks.empty()) {
        return;
    }
    // Compacts in place: kept never passes index, so no unread record is overwritten. With banks 1
    // and 3 chosen from records 001, 002, 003, the third moves to index 1 and the resize leaves
    // two.
    std::size_t kept = 0;
    for (std::size_t index = 0; index < records.size(); ++index) {
        // The binary search needs banks in ascending order; unsorted, it could miss a chosen bank
        // and drop its record.
        if (std::binary_search(banks.begin(), banks.end(), bank_named_by(records[index].number))) {
            records[kept] = records[index];
            if (lines != nullptr) {
                (*lines)[kept] = (*lines)[index];
            }
            ++kept;
        }
    }
    records.resize(kept);
    if (lines != nullptr) {
        lines->resize(kept);
    }
}

std::string file_fault_words(const file_fault& fault)
{
    std::string words = fault.what_failed;
    if (fault.line != 0) {
        words += " on line " + std::to_string(fault.line);
    }
    if (!fault.error.empty()) {
        words += ": " + fault.error;
    }
    return words;
}

void report_file_fault(const std::string& name, const file_fault& fault)
{
    std::fprintf(stderr, "plixa_banks: %s: %s\n", name.c_str(), file_fault_words(fault).c_str());
    // Noted without the program's name, which only the printed line carries.
    note_failure(name + ": " + file_fault_words(fault));
}
