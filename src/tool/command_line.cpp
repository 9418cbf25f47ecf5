// Reading the options at the front of a command line.
#include "tool/command_line.h"

#include <cstdio>

bool read_leading_options(const std::vector<std::string>& arguments, const option_reader& read_option,
                          const std::function<bool()>& stop_here, std::size_t& operands, std::string& error)
{
    std::size_t index = 0;
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            ++index;
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            break;
        }
        if (!read_option(arguments, index, error)) {
            return false;
        }
        if (stop_here()) {
            break;
        }
    }
    operands = index;
    return true;
}

void report_bad_command_line(const char* tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool, message.c_str(), tool);
}
