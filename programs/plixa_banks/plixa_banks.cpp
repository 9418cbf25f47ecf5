// plixa_banks: checks a memory bank file before it is uploaded, shows its
// banks, compares two of them, confirms that a device holds one, backs a
// device up into one and restores one.
#include <cstdio>
#include <string>

#include "plixa_banks/banks_command_line.h"
#include "plixa_banks/banks_commands.h"
#include "plixa_banks/banks_state.h"
#include "plixa_banks/device_transfers.h"
#include "tool/command_line.h"

namespace {

// Runs what the command line asks for.
int run_banks_command(banks_state& state)
{
    switch (state.command.word) {
    case banks_command_word::help:
        print_usage();
        return exit_same;
    case banks_command_word::version:
        print_version();
        return exit_same;
    case banks_command_word::check:
        return run_check(state);
    case banks_command_word::show:
        return run_show(state);
    case banks_command_word::diff:
        return run_diff(state);
    case banks_command_word::verify:
        return run_verify(state);
    case banks_command_word::read:
        return run_read(state);
    case banks_command_word::write:
        return run_write(state);
    }
    return exit_trouble;
}

// Standard output is closed here rather than at the end of the process, so
// that a report that could not be written out is a failure, not a success.
int close_standard_output(int status)
{
    if (std::fclose(stdout) != 0) {
        std::fprintf(stderr, "plixa_banks: can't write standard output\n");
        return exit_trouble;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    static banks_state state;
    std::string error;
    if (!read_command_line(argc, argv, state.command, error)) {
        report_bad_command_line("plixa_banks", error);
        return exit_trouble;
    }
    return close_standard_output(run_banks_command(state));
}
