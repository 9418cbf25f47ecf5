// Reading a memory bank file for showing and comparing.
#include "plixa_banks/bank_file.h"

#include <algorithm>
#include <cstdio>

#include "bank_file/record_check.h"
#include "bank_file/record_fault.h"

namespace {

// The words for a failed load, as plixa_load reports it.
const char* load_failure_words(load_result result)
{
    return result == load_result::file_too_large ? "file too large" : "can't read file";
}

} // namespace

// Loads the bytes only and leaves the records empty; read_bank_file goes on to fill them.
bool load_bank_file(const std::string& name, bank_file& file, bank_file_fault& fault)
{
    file.name = name;
    // Emptied before the open, so that a failure there does not leave the previous file's length
    // and records under the new name.
    file.length = 0;
    file.records.clear();
    std::string why;
    std::FILE* stream = open_memory_bank_file(name.c_str(), why);
    if (stream == nullptr) {
        fault = {"can't open file: " + why, 0};
        return false;
    }
    const load_result result = load_memory_bank_bytes(stream, file.bytes, file.length);
    // Closed before the result is looked at, so that success and failure both release the stream.
    std::fclose(stream);
    if (result != load_result::file_loaded) {
        fault = {load_failure_words(result), 0,
                 result == load_result::file_too_large ? file_too_large_reason() : ""};
        return false;
    }
    return true;
}

bool read_bank_file(const std::string& name, bank_file& file, bank_file_fault& fault)
{
    std::vector<std::size_t> lines;
    // The load must come first, as it sets the length that bounds the bytes to parse. If it fails,
    // parsing is skipped and its fault stands.
    return load_bank_file(name, file, fault) &&
           take_all_records({file.bytes, file.length}, file.records, lines, fault);
}

bool take_all_records(std::span<const unsigned char> loaded, std::vector<bank_record>& records,
                      std::vector<std::size_t>& lines, bank_file_fault& fault)
{
    // At most one record a line: room for all of them from the start.
    const auto most = static_cast<std::size_t>(std::count(loaded.begin(), loaded.end(), '\n')) + 1;
    records.clear();
    lines.clear();
    // Three LFs give room for four records; the extra one covers a last line without an LF.
    records.reserve(most);
    lines.reserve(most);
    std::size_t position = 0;
    while (position < loaded.size()) {
        bank_record record{};
        // Nothing else in the loop moves position, so it ends only because this call advances past
        // the record it takes.
        const record_check check = take_checked_record(loaded, position, record);
        if (check.form != record_form::record_well_formed) {
            // Records taken before the fault stay in the vector, so a caller must go by the return
            // value.
            fault = {check.form == record_form::record_cut_short ? "incomplete record" : "malformed record",
                     check.line_number, record_fault_reason(loaded, position)};
            return false;
        }
        records.push_back(record);
        // Pushed together with the record, so that lines[i] is the line number reported for
        // records[i].
        lines.push_back(check.line_number);
    }
    return true;
}

std::string bank_file_fault_words(const bank_file_fault& fault)
{
    std::string words = fault.what;
    if (fault.line != 0) {
        words += " on line " + std::to_string(fault.line);
    }
    if (!fault.reason.empty()) {
        words += ": " + fault.reason;
    }
    return words;
}

void report_bank_file_fault(const std::string& name, const bank_file_fault& fault)
{
    std::fprintf(stderr, "plixa_banks: %s: %s\n", name.c_str(), bank_file_fault_words(fault).c_str());
}
