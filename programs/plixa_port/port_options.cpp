// Reading plixa_port's command line, and its help.
#include "plixa_port/port_options.h"

#include <string_view>

#include "protocol/device_path.h"
#include "tool/command_line.h"
#include "tool/tool_version.h"

namespace {

// Reads one option; false with a message when it is not one of plixa_port's.
bool read_port_option(const std::vector<std::string>& arguments, std::size_t& index, port_options& options,
                      std::string& error)
{
    // Neither option takes a value, so index stays where it is: each call judges just the one word
    // it points at. The view borrows from arguments and copies nothing.
    const std::string_view argument = arguments[index];
    if (argument == "--list" || argument == "-l") {
        options.list = true;
    } else if (argument == "--json") {
        options.json = true;
    } else {
        error = "unknown option " + std::string(argument);
        return false;
    }
    return true;
}

// Checks that the words after the options are what the options ask for.
bool check_operands(port_options& options, std::string& error)
{
    // This test comes before the operand tests, so that --json alone is answered with its real
    // mistake and not with "no DEVICE given".
    if (options.json && !options.list) {
        error = "--json goes only with --list";
        return false;
    }
    if (options.list) {
        // At this point program still holds every operand, DEVICE included, so one test covers
        // both words of the message.
        if (!options.program.empty()) {
            error = "--list takes no DEVICE or PROGRAM";
            return false;
        }
        return true;
    }
    // This must come before front() and erase() below, which are undefined on an empty vector.
    if (options.program.empty()) {
        error = "no DEVICE given";
        return false;
    }
    // DEVICE arrives as the first word of program and is split off here: {"/dev/ttyUSB0",
    // "plixa_load", "x"} becomes device "/dev/ttyUSB0" and program {"plixa_load", "x"}.
    options.device = options.program.front();
    options.program.erase(options.program.begin());
    // An empty word, such as "" in a shell, still counts as an operand and so passes the test for
    // a missing DEVICE.
    if (options.device.empty()) {
        error = "DEVICE is empty";
        return false;
    }
    // The erase has shortened program, so empty now means that DEVICE was the only operand.
    if (options.program.empty()) {
        error = "no PROGRAM to run on " + options.device;
        return false;
    }
    return true;
}

} // namespace

bool parse_port_options(const std::vector<std::string>& arguments, port_options& options, std::string& error)
{
    if (!read_tool_command_line(arguments, options, read_port_option, error)) {
        return false;
    }
    // Help or version short-circuits the operand check, so --help succeeds without a DEVICE, and
    // even beside a lone --json. In that case device is still unset and program unsplit, so a
    // caller must look at help and version before using either.
    return options.help || options.version || check_operands(options, error);
}

std::string port_help_text()
{
    // As a std::string, the path can be joined with + to the literals on both sides of it.
    const std::string device = serial_device_path;
    return "Usage: plixa_port DEVICE PROGRAM [ARGUMENT]...\n"
           "  or:  plixa_port --list [--json]\n"
           "Runs PROGRAM, one of the PLIXA serial utilities, with the serial port DEVICE\n"
           "seen at " +
           device +
           ", the device path it was built with. DEVICE may be a\n"
           "symbolic link, such as a /dev/serial/by-id name; it must lead to a character\n"
           "device, and not be the terminal you work on (nor /dev/tty, /dev/console or\n"
           "/dev/ptmx). The exit status is PROGRAM's.\n"
           "\n"
           "Options:\n"
           "  -l, --list     list the serial ports found, with their drivers and, for USB\n"
           "                 adapters, vendor:product, maker, product and serial\n"
           "      --json     with --list, the list as one JSON document (plixa_port(1))\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "DEVICE is shown to PROGRAM in a private mount namespace, so the machine's own\n"
           "/dev is never changed. That needs root, or a user allowed unprivileged user\n"
           "namespaces; where users are not, run it with sudo: PROGRAM then still runs as\n"
           "you, with your own user, group and groups, and DEVICE is looked up with your\n"
           "rights. plixa_port refuses to run set-user-ID or set-group-ID: use sudo.\n"
           "\n"
           "Exit status: PROGRAM's (128 + N when signal N ended it); 2 for a bad command\n"
           "line or a DEVICE refused (not a character device, your own terminal, or one\n"
           "you cannot reach); 127 when PROGRAM cannot be started; 1 when the port cannot\n"
           "be set up for PROGRAM.\n"
           "\n"
           "Example: plixa_port /dev/ttyUSB0 plixa_load\n";
}

std::string port_version_text()
{
    return version_line("plixa_port") + "DEVICE is shown at " + serial_device_path +
           ", the device path of this build.\n";
}
