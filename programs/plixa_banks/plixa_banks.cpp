// plixa_banks: checks a memory bank file before it is uploaded, shows its
// banks, compares two of them, confirms that a device holds one, backs a
// device up into one and restores one.
#include <cstdio>
#include <string>

#include "plixa_banks/banks_command_line.h"
#include "plixa_banks/banks_commands.h"
#include "plixa_banks/banks_state.h"
#include "plixa_banks/json_reports.h"
#include "tool/command_line.h"

namespace {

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
    // A DEVICE that is no serial port, or a terminal of the user's, is
    // refused before any file or node is opened.
    const int status = !state.command.port.empty() && !check_named_port(state)
                           ? exit_trouble
                           : state.command.row->run(state);
    if (state.command.json) {
        print_json_report(state, status);
    }
    return close_standard_output(status);
}
