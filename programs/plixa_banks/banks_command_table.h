// plixa_banks' commands, one row each: what the command line takes for it,
// how --help shows it and the function that runs it. A new command is a new
// row, its run function and the reading of any option it alone takes.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

struct banks_state;
struct json_writer;

// The options beyond --timeout that a command takes, as bits of
// banks_command_row::options.
enum banks_option_bit : unsigned {
    takes_no_verify = 1U << 0, // write: --no-verify
    takes_plain = 1U << 1,     // show: --plain
    takes_json = 1U << 2,      // check, show, diff, verify, read, write: --json
    takes_banks = 1U << 3,     // --banks LIST
};

struct banks_command_row {
    // The command word; --help and --version are rows too.
    std::string_view name;
    // How many operands it takes, most 0 for no upper bound. A command whose
    // operands may all be left out works on the file the upload reads.
    std::size_t fewest_operands;
    std::size_t most_operands;
    // The operands after the first are banks, not files (show).
    bool banks_after_file;
    // The options it takes beyond --timeout: banks_option_bit.
    unsigned options;
    // It talks to the device, and so takes --timeout.
    bool reads_the_device;
    // Its line of --help's usage, after "plixa_banks "; empty where it shares
    // the line above.
    std::string_view usage;
    // What --help says it does, a line of the text for each line of the
    // column beside its name; empty where it is not listed.
    std::string_view summary;
    // Writes its report under --json, from what the run left in the state
    // and the exit status it returned; null for --help and --version.
    void (*json_report)(const banks_state& state, int status, json_writer& json) = nullptr;
    // Runs it; returns the program's exit status.
    int (*run)(banks_state& state);
};

// Every row, in the order --help lists them.
std::span<const banks_command_row> banks_command_rows();
