// Reading plixa_sim's command line, its help and its version.
#include "plixa_sim/sim_options.h"

#include <string_view>

#include "plixa_sim/file_identity.h"
#include "protocol/device_path.h"
#include "tool/command_line.h"
#include "tool/tool_version.h"

namespace {

// Takes the file name of --memory or --log, given as "--name=FILE" or as
// the next argument. Returns false with a message when there is none.
bool take_file_name(const std::vector<std::string>& arguments, std::size_t& index, std::string_view name,
                    std::string& into, std::string& error)
{
    // The caller has matched the argument with is_file_option, so it is either the bare name or
    // the name followed by "=". Its length alone tells the two forms apart.
    const std::string_view argument = arguments[index];
    if (argument.size() > name.size()) {
        // Skips the name and the "=": for "--log=out.txt" the name has 5 characters, so the file
        // name starts at 6 and is "out.txt".
        into = argument.substr(name.size() + 1);
    } else if (index + 1 < arguments.size()) {
        // Leaves index on the value, so that it is not read again as an option or as PROGRAM. The
        // next argument is taken whatever it looks like, even with a leading dash.
        into = arguments[++index];
    } else {
        // Drops a name left by an earlier use of the option; otherwise "--log a --log" would pass
        // the check below with "a".
        into.clear();
    }
    // Also catches an empty value, as in "--log=" or an empty next argument. An empty path means
    // elsewhere that the option was not given, so it must not get through.
    if (into.empty()) {
        error = std::string(name) + " needs a file name";
        return false;
    }
    return true;
}

// True when the argument is the option itself or the option with "=VALUE".
bool is_file_option(std::string_view argument, std::string_view name)
{
    // The size test guards the index that follows it. "--memory=x" matches, while "--memoryx" has
    // "x" where the "=" must be and ends up as an unknown option.
    return argument == name ||
           (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=');
}

// Reads one option at arguments[index]; false with a message when it is
// not one of the simulator's.
bool read_sim_option(const std::vector<std::string>& arguments, std::size_t& index, sim_options& options,
                     std::string& error)
{
    const std::string_view argument = arguments[index];
    if (argument == "--fast") {
        options.fast = true;
    } else if (argument == "--crlf") {
        options.crlf = true;
    } else if (is_file_option(argument, "--memory")) {
        // A repeated option overwrites the earlier path, so the last one counts.
        return take_file_name(arguments, index, "--memory", options.memory_path, error);
    } else if (is_file_option(argument, "--log")) {
        return take_file_name(arguments, index, "--log", options.log_path, error);
    } else {
        error = "unknown option " + std::string(argument);
        return false;
    }
    return true;
}

} // namespace

bool parse_sim_options(const std::vector<std::string>& arguments, sim_options& options, std::string& error)
{
    // read_sim_option handles just the simulator's own options; help, version and PROGRAM with its
    // arguments are left to the shared reader.
    if (!read_tool_command_line(arguments, options, read_sim_option, error)) {
        return false;
    }
    // Comes before the checks below, so that "--help" alone is accepted without a PROGRAM.
    if (options.help || options.version) {
        return true;
    }
    if (options.program.empty()) {
        error = "no PROGRAM to run";
        return false;
    }
    // Either path may be empty, and only two given names can clash. The test has to come before
    // the log is opened, because opening empties the file.
    if (!options.memory_path.empty() && !options.log_path.empty() &&
        same_file(options.memory_path, options.log_path)) {
        error = "--log and --memory name the same file: the log would overwrite the banks";
        return false;
    }
    return true;
}

std::string sim_help_text()
{
    // A std::string, because the joined literals around it are plain arrays that + cannot
    // concatenate with a character pointer.
    const std::string device = serial_device_path;
    // Several numbers here are written out by hand and must follow the code: 1048576 is
    // memory_file_size_limit (1 << 20), and the exit statuses 1 and 127 are status_cannot_run and
    // status_cannot_start in plixa_sim.cpp.
    return "Usage: plixa_sim [OPTION]... PROGRAM [ARGUMENT]...\n"
           "Runs PROGRAM on this terminal with a simulated PLIXA device on its serial line.\n"
           "PROGRAM finds the line at " +
           device +
           ", the device path it was built with, and\n"
           "the simulator answers on it as a device with 200 memory banks until PROGRAM\n"
           "ends. Type into PROGRAM as with the real device. The exit status is PROGRAM's.\n"
           "\n"
           "Options:\n"
           "  --memory FILE  load the banks from FILE, a memory bank file as a download\n"
           "                 writes it, and write them back there when PROGRAM ends, if\n"
           "                 they changed. A FILE that does not exist yet starts from the\n"
           "                 default banks and is created when PROGRAM ends. Anything but\n"
           "                 a regular file of at most 1048576 bytes is refused.\n"
           "  --fast         move bytes as fast as they go, not at the real rate of\n"
           "                 57600 baud (5760 bytes a second)\n"
           "  --crlf         end the device's reply lines with CR LF instead of LF\n"
           "  --log FILE     write every byte that crosses the line, both ways, to FILE,\n"
           "                 with its direction and time, in hex and as text; FILE must\n"
           "                 be a regular file or a new name\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "The device holds only banks that a memory file can hold: it answers a bank\n"
           "write it cannot hold, or one for no such bank or with fewer than three setting\n"
           "lines before it, with \"NOT WRITTEN: bank NNN: ...\" and keeps the bank.\n"
           "When PROGRAM ends, one line on standard error tells the bytes that went each\n"
           "way and the banks read, written and refused.\n"
           "\n"
           "The line is shown to PROGRAM in a private mount namespace, so the machine's\n"
           "own " +
           device +
           " is never touched: run as root, or as a user allowed\n"
           "unprivileged user namespaces. Under sudo, PROGRAM runs as the user who ran\n"
           "sudo, with their own user, group and groups.\n"
           "\n"
           "Exit status: PROGRAM's (128 + N when signal N ended it); 2 for a bad command\n"
           "line; 127 when PROGRAM cannot be started; 1 when the simulator cannot run, or\n"
           "cannot write the memory file or the log after PROGRAM succeeded.\n"
           "\n"
           "Example: plixa_sim --memory banks.txt build/bin/plixa_load\n";
}

std::string sim_version_text()
{
    // The path comes from the same constant that start_program hands to launch_on_line, so the
    // text names the place where PROGRAM really finds the line.
    return version_line("plixa_sim") + "PROGRAM sees the simulated line at " + serial_device_path +
           ", the device path of this build.\n";
}
