// The table of banks that show prints.
#include "bank_show.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "visible_bytes.h"

namespace {

using table_row = std::array<std::string, 4>;

const table_row header = {"bank", "line 1", "line 2", "line 3"};

// True when the record carries the bank's three digits as its number.
bool numbered(const bank_record& record, const std::string& bank)
{
    return std::memcmp(bank.data(), record.number, 3) == 0;
}

// True when the record is one of those asked for, or none were asked for.
bool asked_for(const bank_record& record, const std::vector<std::string>& banks)
{
    return banks.empty() || std::any_of(banks.begin(), banks.end(),
                                        [&](const std::string& bank) { return numbered(record, bank); });
}

table_row row_of(const bank_record& record)
{
    return {visible_number(record.number), quoted_bytes(record.lines[0]), quoted_bytes(record.lines[1]),
            quoted_bytes(record.lines[2])};
}

// Prints the rows in columns two blanks apart; the last column unpadded.
void print_rows(const std::vector<table_row>& rows)
{
    std::array<std::size_t, 4> widths{};
    for (const table_row& row : rows) {
        for (std::size_t column = 0; column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    for (const table_row& row : rows) {
        for (std::size_t column = 0; column + 1 < row.size(); ++column) {
            std::printf("%-*s  ", static_cast<int>(widths[column]), row[column].c_str());
        }
        std::printf("%s\n", row.back().c_str());
    }
}

} // namespace

std::vector<std::string> print_bank_table(const bank_file& file, const std::vector<std::string>& banks)
{
    std::vector<table_row> rows = {header};
    for (const bank_record& record : file.records) {
        if (asked_for(record, banks)) {
            rows.push_back(row_of(record));
        }
    }
    std::vector<std::string> missing;
    for (const std::string& bank : banks) {
        const bool found = std::any_of(file.records.begin(), file.records.end(),
                                       [&](const bank_record& record) { return numbered(record, bank); });
        if (!found && std::find(missing.begin(), missing.end(), bank) == missing.end()) {
            missing.push_back(bank);
        }
    }
    print_rows(rows);
    return missing;
}
