// plixa_site: backs up every PLIXA device of a site into a git history,
// reports each device's result, and alerts by hooks and metrics.
#include <cstdio>
#include <string>
#include <vector>

#include "plixa_site/child_processes.h"
#include "plixa_site/site_backup.h"
#include "plixa_site/site_command_line.h"
#include "plixa_site/site_init.h"
#include "plixa_site/site_state.h"
#include "plixa_site/site_status.h"
#include "tool/command_line.h"
#include "tool/tool_version.h"

namespace {

int run_command(site_state& state)
{
    switch (state.options.command) {
    case site_command::init:
        return run_init(state);
    case site_command::backup:
        return run_backup(state);
    case site_command::status:
        return run_status(state);
    case site_command::none:
        break;
    }
    return exit_trouble;
}

// Standard output is closed here rather than at the end of the process, so
// that a report that could not be written out is a failure, not a success.
int close_standard_output(int status)
{
    if (std::fclose(stdout) != 0) {
        std::fprintf(stderr, "plixa_site: can't write standard output\n");
        return exit_trouble;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    static site_state state;
    std::string error;
    if (!read_site_command_line(std::vector<std::string>(argv + 1, argv + argc), state.options, error)) {
        report_bad_command_line("plixa_site", error);
        return status_bad_command_line;
    }
    if (answer_tool_help_or_version(state.options.help, state.options.version, site_help_text,
                                    [] { return version_line("plixa_site"); })) {
        return exit_done;
    }
    hold_child_signals();
    return close_standard_output(run_command(state));
}
