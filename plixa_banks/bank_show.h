// show: the banks of a memory bank file as a table.
#pragma once

#include <string>
#include <vector>

#include "bank_file.h"

// Prints the header and one row for each record of the file, in file order,
// or only for the records whose numbers are among banks when that is not
// empty. Returns the banks asked for that the file does not hold.
std::vector<std::string> print_bank_table(const bank_file& file, const std::vector<std::string>& banks);
