// The command line of plixa_banks: one command word, its files and banks,
// the time limit and the port of the commands that read the device, write's
// --no-verify, show's --plain and the banks chosen with --banks.
#pragma once

#include <string>
#include <vector>

#include "plixa_banks/banks_command_table.h"

struct banks_command {
    // The command asked for, --help and --version among them.
    const banks_command_row* row = nullptr;
    std::vector<std::string> files; // check, verify, read, write, show: one; diff: two
    std::vector<std::string> banks; // show: the three-digit numbers asked for
    double timeout_seconds = 5;     // verify, read, write: how long the device may stay silent
    bool verify_after_write = true; // write: the banks are read back and compared
    bool plain = false;             // show: one unpadded line a bank, no header
    std::string port;               // verify, read, write: DEVICE as given; empty: the built-in path
    bool json = false;              // one JSON document on standard output instead of the text
    // --banks: the banks chosen, ascending, each once; empty when --banks is
    // not given and the command works on every bank
    std::vector<int> chosen_banks;
};

// Reads the arguments after the program's name. Returns false with a message
// for a command line that asks for nothing this program does.
bool read_command_line(int argc, char** argv, banks_command& command, std::string& error);

// Prints the text of --help; returns the status of a command that did what
// it was asked.
int run_help(banks_state& state);

// Prints the text of --version, likewise.
int run_version(banks_state& state);
