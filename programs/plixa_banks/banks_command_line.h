// The command line of plixa_banks: one command word, its files and banks,
// and verify's time limit.
#pragma once

#include <string>
#include <vector>

enum class banks_command_word { help, version, check, show, diff, verify };

struct banks_command {
    banks_command_word word = banks_command_word::help;
    std::vector<std::string> files; // check, verify: one; show: one; diff: two
    std::vector<std::string> banks; // show: the three-digit numbers asked for
    double timeout_seconds = 5;     // verify: how long the device may stay silent
};

// Reads the arguments after the program's name. Returns false with a message
// for a command line that asks for nothing this program does.
bool read_command_line(int argc, char** argv, banks_command& command, std::string& error);

// The text of --help.
void print_usage();

// The text of --version.
void print_version();
