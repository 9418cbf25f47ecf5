// The table of banks that show prints.
#include "plixa_banks/bank_show.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "bank_file/record_check.h"
#include "bank_file/record_fault.h"
#include "tool/json_writer.h"
#include "tool/visible_bytes.h"

namespace {

// One record of the file as show lists it: its number, and its lines when
// it follows the layout, else the bytes after its number up to its LF.
struct listed_record {
    std::span<const unsigned char> number;
    record_check check;
    bank_record record;
    std::span<const unsigned char> as_it_stands;
    std::string error; // the rule a record that is not well-formed breaks
};

// The records of the loaded bytes, each as the upload's check finds it.
std::vector<listed_record> list_records(std::span<const unsigned char> loaded)
{
    std::vector<listed_record> listed;
    std::size_t position = 0;
    while (position < loaded.size()) {
        listed_record entry{};
        const std::size_t start = position;
        entry.number = loaded.subspan(start, std::min(record_number_length, loaded.size() - start));
        entry.check = take_checked_record(loaded, position, entry.record);
        if (entry.check.form != record_form::record_well_formed) {
            entry.error = record_fault_reason(loaded, start);
            const std::size_t after_number = start + entry.number.size();
            const auto end =
                std::find(loaded.begin() + static_cast<long>(after_number), loaded.end(), record_end);
            const auto stop = static_cast<std::size_t>(end - loaded.begin());
            entry.as_it_stands = loaded.subspan(after_number, stop - after_number);
            position = stop == loaded.size() ? stop : stop + 1;
        }
        listed.push_back(entry);
    }
    return listed;
}

// True when the record is one of those asked for, or none were asked for.
bool asked_for(const listed_record& entry, const std::vector<std::string>& banks)
{
    return banks.empty() || std::any_of(banks.begin(), banks.end(), [&](const std::string& bank) {
               return entry.number.size() == 3 && std::memcmp(bank.data(), entry.number.data(), 3) == 0;
           });
}

// A row of the table: the number and three lines, or the number and the
// record's bytes as they stand, which span the line columns.
struct table_row {
    std::array<std::string, 4> cells;
    bool spans = false;
};

table_row row_of(const listed_record& entry)
{
    const std::string number = visible_bytes(entry.number);
    if (entry.check.form != record_form::record_well_formed) {
        const char* what_failed =
            entry.check.form == record_form::record_cut_short ? "cut short" : "malformed";
        return {{number, std::string(what_failed) + ", as it stands: " + quoted_bytes(entry.as_it_stands), "",
                 ""},
                true};
    }
    return {{number, quoted_bytes(entry.record.lines[0]), quoted_bytes(entry.record.lines[1]),
             quoted_bytes(entry.record.lines[2])},
            false};
}

// Prints the rows in columns two blanks apart; the last column unpadded. A
// spanning row takes no part in the widths.
void print_rows(const std::vector<table_row>& rows)
{
    std::array<std::size_t, 4> widths{};
    for (const table_row& row : rows) {
        for (std::size_t column = 0; column < widths.size() && (!row.spans || column == 0); ++column) {
            widths[column] = std::max(widths[column], row.cells[column].size());
        }
    }
    for (const table_row& row : rows) {
        const std::size_t last = row.spans ? 1 : row.cells.size() - 1;
        for (std::size_t column = 0; column < last; ++column) {
            std::printf("%-*s  ", static_cast<int>(widths[column]), row.cells[column].c_str());
        }
        std::printf("%s\n", row.cells[last].c_str());
    }
}

// Prints each row on a line of its own, its cells one blank apart and
// unpadded, so that a row's bytes depend on its own record only.
void print_plain_rows(const std::vector<table_row>& rows)
{
    for (const table_row& row : rows) {
        const std::size_t last = row.spans ? 1 : row.cells.size() - 1;
        for (std::size_t column = 0; column < last; ++column) {
            std::printf("%s ", row.cells[column].c_str());
        }
        std::printf("%s\n", row.cells[last].c_str());
    }
}

} // namespace

shown_table print_bank_table(const loaded_file& file, const std::vector<std::string>& banks, table_form form)
{
    const std::vector<listed_record> listed = list_records({file.bytes, file.length});
    std::vector<table_row> rows;
    if (form == table_form::padded) {
        rows.push_back({{"bank", "line 1", "line 2", "line 3"}, false});
    }
    shown_table shown;
    for (const listed_record& entry : listed) {
        if (asked_for(entry, banks)) {
            rows.push_back(row_of(entry));
        }
        if (entry.check.form != record_form::record_well_formed) {
            const char* what_failed =
                entry.check.form == record_form::record_cut_short ? "incomplete record" : "malformed record";
            shown.faults.push_back({what_failed, entry.check.line_number, entry.error});
        }
    }
    for (const std::string& bank : banks) {
        const bool found = std::any_of(listed.begin(), listed.end(),
                                       [&](const listed_record& entry) { return asked_for(entry, {bank}); });
        if (!found && std::find(shown.missing.begin(), shown.missing.end(), bank) == shown.missing.end()) {
            shown.missing.push_back(bank);
        }
    }
    if (form == table_form::padded) {
        print_rows(rows);
    } else if (form == table_form::plain) {
        print_plain_rows(rows);
    }
    return shown;
}

void json_bank_list(const loaded_file& file, const std::vector<std::string>& banks, json_writer& json)
{
    json_open_array(json);
    for (const listed_record& entry : list_records({file.bytes, file.length})) {
        if (!asked_for(entry, banks)) {
            continue;
        }
        json_open_object(json);
        json_key(json, "number");
        json_bytes(json, entry.number);
        json_key(json, "line");
        json_number(json, entry.check.line_number);
        if (entry.check.form == record_form::record_well_formed) {
            json_key(json, "lines");
            json_bank_lines(json, entry.record);
        } else {
            json_key(json, "fault");
            json_string(json, entry.check.form == record_form::record_cut_short ? "incomplete record"
                                                                                : "malformed record");
            json_key(json, "reason");
            json_string(json, entry.error);
            json_key(json, "as_it_stands");
            json_bytes(json, entry.as_it_stands);
        }
        json_close_object(json);
    }
    json_close_array(json);
}

void json_bank_lines(json_writer& json, const bank_record& record)
{
    json_open_array(json);
    for (const std::span<const unsigned char> line : record.lines) {
        json_bytes(json, line);
    }
    json_close_array(json);
}
