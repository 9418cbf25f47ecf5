// Answering --help and --version for the three serial programs.
#include "tool/program_help.h"

#include <cstdio>
#include <string_view>

#include "protocol/device_path.h"
#include "tool/tool_version.h"

bool answered_help_or_version(int argc, char* argv[], const char* program, const std::string& help_text)
{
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
