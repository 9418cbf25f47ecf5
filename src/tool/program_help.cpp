// Answering --help and --version for the three serial programs.
#include "tool/program_help.h"

#include <cstdio>
#include <string_view>

#include "protocol/device_path.h"
#include "tool/tool_version.h"

// Answers the two informational options of a serial program and builds the help text that the
// first one prints. The caller passes in the finished help, while the version text is put together
// here only when asked for. A true result means that the answer has been printed and the program
// has nothing more to do.
bool answer_serial_program_help_or_version(int argc, char* argv[], const char* program,
                                           const std::string& help_text)
{
    // The count includes the program's name, so 2 means one argument; this also guards the read of
    // argv[1].
    if (argc != 2) {
        return false;
    }
    const std::string_view argument = argv[1];
    if (argument == "--help") {
        std::fputs(help_text.c_str(), stdout);
        return true;
    }
    if (argument == "--version") {
        const std::string version = version_line(program) + "It uses the device " + serial_device_path +
                                    ", fixed when it was built.\n";
        std::fputs(version.c_str(), stdout);
        return true;
    }
    return false;
}

std::string serial_program_help(const char* program, const std::string& description,
                                const std::string& exit_status)
{
    const std::string name = program;
    // description and exit_status end their own last lines, so the line break added after each
    // makes a blank line.
    return "Usage: " + name + "\n" + description +
           "\n"
           "Options, each only as the one argument; any other arguments are ignored:\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n"
           "\n" +
           exit_status +
           "\n"
           "Another serial port: plixa_port /dev/ttyUSB0 " +
           name +
           "\n"
           "No device at hand:   plixa_sim " +
           name + "\n";
}
