// Reading the options at the front of a command line.
#include "tool/command_line.h"

#include <cstdio>

bool read_leading_options(const std::vector<std::string>& arguments, const option_reader& read_option,
                          bool& help, bool& version, std::size_t& operands, std::string& error)
{
    std::size_t index = 0;
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            // Steps over "--", as break skips the loop's own increment: for "-x -- -y", operands
            // becomes 2 and "-y" is left unread as an option.
            ++index;
            break;
        }
        // An empty argument or a lone "-" is an operand and ends the options.
        if (argument.size() < 2 || argument[0] != '-') {
            break;
        }
        if (argument == "--help" || argument == "-h") {
            help = true;
            break;
        }
        if (argument == "--version") {
            version = true;
            break;
        }
        // The reader must leave index on the last argument it used, because the loop then adds
        // one: an option at 0 with its value at 1 leaves 1, and reading goes on at 2.
        if (!read_option(arguments, index, error)) {
            return false;
        }
    }
    operands = index;
    return true;
}

bool answer_tool_help_or_version(bool help, bool version, const std::function<std::string()>& help_text,
                                 const std::function<std::string()>& version_text)
{
    if (!help && !version) {
        return false;
    }
    // Only the text asked for is built, and help wins if both flags are set.
    std::fputs((help ? help_text() : version_text()).c_str(), stdout);
    return true;
}

void report_bad_command_line(const char* tool, const std::string& error)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool, error.c_str(), tool);
}
