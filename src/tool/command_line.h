// The command lines of the project's own tools: options first, then the
// operands, as Linux tools read them, with --help and --version answered
// alike by every tool.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The exit status of a tool for a command line that makes no sense.
inline constexpr int status_bad_command_line = 2;

// Reads the tool's own option at arguments[index], moving index past a
// value that it takes from the next argument. Returns false with a message
// for the user when the option makes no sense.
using option_reader =
    std::function<bool(const std::vector<std::string>& arguments, std::size_t& index, std::string& error)>;

// Reads the options at the front of arguments: every argument that begins
// with '-' and is longer than "-", up to the first that is not one, or up to
// "--", which is passed over. "--help" and "-h" set help, "--version" sets
// version, and either ends the reading; every other option is read_option's.
// Returns false with the reader's message; otherwise operands is the index
// of the first argument after the options.
bool read_leading_options(const std::vector<std::string>& arguments, const option_reader& read_option,
                          bool& help, bool& version, std::size_t& operands, std::string& error);

// Reads a tool's command line into its options record, which holds help,
// version and program: the leading options (read_option takes the tool's
// own), then, unless --help or --version was given, every argument after
// them into program. Returns false with a message for the user.
template <typename Options>
bool read_tool_command_line(const std::vector<std::string>& arguments, Options& options,
                            bool (*read_option)(const std::vector<std::string>&, std::size_t&, Options&,
                                                std::string&),
                            std::string& error)
{
    const auto read = [&options, read_option](const std::vector<std::string>& all, std::size_t& index,
                                              std::string& error) {
        return read_option(all, index, options, error);
    };
    std::size_t operands = 0;
    if (!read_leading_options(arguments, read, options.help, options.version, operands, error)) {
        return false;
    }
    if (!options.help && !options.version) {
        options.program.assign(arguments.begin() + static_cast<std::ptrdiff_t>(operands), arguments.end());
    }
    return true;
}

// Prints the help or the version text on standard output when the tool's
// command line, read with its other options, asked for one; true when it
// did, and the tool then ends with status 0. (The serial programs, which take
// no other argument, answer with answer_serial_program_help_or_version.)
bool answer_tool_help_or_version(bool help, bool version, const std::function<std::string()>& help_text,
                                 const std::function<std::string()>& version_text);

// Prints "TOOL: MESSAGE" and the pointer to --help on standard error, for a
// command line that makes no sense.
void report_bad_command_line(const char* tool, const std::string& error);
