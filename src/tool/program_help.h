// The command line of the three serial programs, which take no arguments:
// --help or --version as the only argument is answered, and any other
// arguments are ignored.
#pragma once

#include <string>

// When the only argument is --help or --version: prints help_text, or the
// program's version line and the device path of the build, on standard
// output and returns true. (Our tools, whose --help stands among other
// options, answer with answer_tool_help_or_version.) The program then ends with status 0, before it
// opens anything or changes any setting. Otherwise returns false.
bool answer_serial_program_help_or_version(int argc, char* argv[], const char* program,
                                           const std::string& help_text);

// A program's --help: its usage line, what it does (description, which ends
// its lines), the two options, its exit statuses (exit_status, the same) and
// the ways to run it on another port or without a device.
std::string serial_program_help(const char* program, const std::string& description,
                                const std::string& exit_status);
