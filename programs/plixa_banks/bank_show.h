// show: the banks of a memory bank file as a table.
#pragma once

#include <string>
#include <vector>

#include "plixa_banks/loaded_file.h"

struct json_writer;

// What the table showed: the banks asked for that the file does not hold,
// and the records the upload would stop at.
struct shown_table {
    std::vector<std::string> missing;
    std::vector<file_fault> faults;
};

// The table as a reader takes it in, a header over columns padded to their
// widest cell, or plain: no header, cells one blank apart, so that each
// line depends only on its own bank (for line-by-line diffs of backups).
// none prints nothing, for a report of its own.
enum class table_form { padded, plain, none };

// Prints the header and one row for each record of the loaded file, in file
// order, or only for the records whose numbers are among banks when that is
// not empty. A record that breaks the layout, or is cut short, is shown as
// it stands after its number, since its lines cannot be told apart.
shown_table print_bank_table(const loaded_file& file, const std::vector<std::string>& banks, table_form form);

// The records that the table shows, as a JSON array: for each its number,
// the line it starts on and its three lines, or, for one that breaks the
// layout, the fault, its reason and its bytes after the number as they stand.
void json_bank_list(const loaded_file& file, const std::vector<std::string>& banks, json_writer& json);

// A record's three lines, as a JSON array of strings.
void json_bank_lines(json_writer& json, const bank_record& record);
