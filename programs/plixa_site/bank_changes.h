// The banks in which two backups differ, as a commit names them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The three-digit numbers, in order, of the banks whose record differs
// between the two files, or that only one of them holds. A record is a line
// that begins with its number; where a file names a bank twice, its last
// record counts, as an upload leaves it.
std::vector<std::string> banks_changed(std::string_view before, std::string_view after);

// "042, 117" for the commit's line.
std::string bank_list_text(const std::vector<std::string>& banks, std::string_view separator = ", ");
