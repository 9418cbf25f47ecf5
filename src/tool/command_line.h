// The command lines of the project's own tools: options first, then the
// operands, as Linux tools read them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Reads the option at arguments[index], moving index past a value that it
// takes from the next argument. Returns false with a message for the user
// when the option makes no sense.
using option_reader =
    std::function<bool(const std::vector<std::string>& arguments, std::size_t& index, std::string& error)>;

// Reads the options at the front of arguments: every argument that begins
// with '-' and is longer than "-", up to the first that is not one, or up to
// "--", which is passed over. After each option, stop_here says whether the
// reading ends there (as it does at --help). Returns false with the reader's
// message; otherwise operands is the index of the first argument after the
// options.
bool read_leading_options(const std::vector<std::string>& arguments, const option_reader& read_option,
                          const std::function<bool()>& stop_here, std::size_t& operands, std::string& error);

// Prints "TOOL: MESSAGE" and the pointer to --help on standard error, for a
// command line that makes no sense.
void report_bad_command_line(const char* tool, const std::string& message);
