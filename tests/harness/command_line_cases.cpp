/*
 * Builds the two-line usage error, last newline included, for whole-text comparison.
 */
#include "harness/command_line_cases.h"

std::string bad_command_line(const std::string& tool, const std::string& message)
{
    return tool + ": " + message + "\nTry '" + tool + " --help' for more information.\n";
}
