// The banks a command is told to work on: a list in the form cut -f and
// taskset -c take, such as 1-10,42,200.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reads a list of bank numbers and ranges of them, separated by commas:
// each number decimal digits alone, leading zeros allowed, from 1 to 200; a
// range two of them joined by '-', the first not above the second. banks
// becomes every bank the list names, ascending, each once. False with why
// set for anything else: an empty list or item, a blank, a sign, a number
// outside 1 to 200, a range that runs backwards.
bool read_bank_list(std::string_view text, std::vector<int>& banks, std::string& error);
