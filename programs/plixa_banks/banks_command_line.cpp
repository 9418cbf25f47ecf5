// Reading plixa_banks' command line.
#include "plixa_banks/banks_command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bank_file/memory_bank_file.h"
#include "plixa_banks/bank_list.h"
#include "plixa_banks/banks_state.h"
#include "protocol/device_path.h"
#include "protocol/device_protocol.h"
#include "tool/tool_version.h"

namespace {

constexpr std::string_view timeout_option = "--timeout";
constexpr std::string_view port_option = "--port";
constexpr std::string_view banks_option = "--banks";
constexpr double longest_timeout_seconds = 3600;

// The options that take no value, each with the bit by which a row takes it.
struct flag_option {
    std::string_view name;
    banks_option_bit bit;
    void (*set)(banks_command& command);
};

constexpr flag_option flag_options[] = {
    {"--no-verify", takes_no_verify, [](banks_command& command) { command.verify_after_write = false; }},
    {"--plain", takes_plain, [](banks_command& command) { command.plain = true; }},
    {"--json", takes_json, [](banks_command& command) { command.json = true; }},
};

// A row named by a command word, as against --help and --version.
bool is_command_word(const banks_command_row& row)
{
    return !row.name.starts_with('-');
}

// The row of that name; nullptr when there is none.
const banks_command_row* find_row(std::string_view name)
{
    for (const banks_command_row& row : banks_command_rows()) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// The option without a value that the row takes under that name; nullptr
// when it takes none.
const flag_option* find_flag_option(const banks_command_row& row, std::string_view argument)
{
    for (const flag_option& option : flag_options) {
        if (argument == option.name && (row.options & option.bit) != 0) {
            return &option;
        }
    }
    return nullptr;
}

// "check, show, diff, verify, read or write".
std::string command_words()
{
    std::vector<std::string_view> words;
    for (const banks_command_row& row : banks_command_rows()) {
        if (is_command_word(row)) {
            words.push_back(row.name);
        }
    }
    std::string text;
    for (std::size_t index = 0; index < words.size(); ++index) {
        text += index == 0 ? "" : index + 1 == words.size() ? " or " : ", ";
        text += words[index];
    }
    return text;
}

// "verify, read and write": the commands that reach the device.
std::string device_command_words()
{
    std::vector<std::string_view> words;
    for (const banks_command_row& row : banks_command_rows()) {
        if (row.reads_the_device) {
            words.push_back(row.name);
        }
    }
    std::string text;
    for (std::size_t index = 0; index < words.size(); ++index) {
        text += index == 0 ? "" : index + 1 == words.size() ? " and " : ", ";
        text += words[index];
    }
    return text;
}

// A time limit: a number of seconds above 0 and at most an hour.
bool read_seconds(std::string_view text, double& seconds)
{
    const std::string copy(text);
    char* end = nullptr;
    seconds = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(seconds) && seconds > 0 &&
           seconds <= longest_timeout_seconds;
}

// A bank as the user names it: one to three decimal digits, given as the
// three digits of a record number.
bool read_bank(std::string_view text, std::string& digits)
{
    if (text.empty() || text.size() > 3) {
        return false;
    }
    const int number = three_digit_number(std::string(3 - text.size(), '0') + std::string(text));
    if (number < 0) {
        return false;
    }
    digits = three_digit_text(number);
    return true;
}

// Whether the argument is the option of that name, alone or with its value
// after '='.
bool is_option(std::string_view argument, std::string_view name)
{
    return argument.starts_with(name) && (argument.size() == name.size() || argument[name.size()] == '=');
}

// The value of the option at index, given after '=' or as the next word,
// which index then moves to. False, with the error saying that the option
// needs what it names, when there is none.
bool take_option_value(int argc, char** argv, int& index, std::string_view name, std::string_view needs,
                       std::string_view& value, std::string& error)
{
    const std::string_view argument = argv[index];
    if (argument.size() > name.size()) {
        value = argument.substr(name.size() + 1);
    } else if (index + 1 < argc) {
        value = argv[++index];
    } else {
        error = "option " + std::string(name) + " needs " + std::string(needs);
        return false;
    }
    return true;
}

// The time limit, as "--timeout SECONDS" or "--timeout=SECONDS". Moves index
// past what it used.
bool read_timeout(int argc, char** argv, int& index, banks_command& command, std::string& error)
{
    std::string_view value;
    if (!take_option_value(argc, argv, index, timeout_option, "a number of seconds", value, error)) {
        return false;
    }
    if (!read_seconds(value, command.timeout_seconds)) {
        error =
            "--timeout takes a number of seconds above 0 and at most 3600, not '" + std::string(value) + "'";
        return false;
    }
    return true;
}

// The device to reach instead of the built-in path, as "--port DEVICE" or
// "--port=DEVICE", given once. Moves index past what it used.
bool read_port(int argc, char** argv, int& index, banks_command& command, std::string& error)
{
    std::string_view value;
    if (!take_option_value(argc, argv, index, port_option, "a DEVICE", value, error)) {
        return false;
    }
    if (!command.port.empty()) {
        error = "--port is given twice";
        return false;
    }
    if (value.empty()) {
        error = "--port needs a DEVICE: its name cannot be empty";
        return false;
    }
    command.port = value;
    return true;
}

// The refusal of --port by a command that does not reach the device.
std::string port_refused(const banks_command_row& row)
{
    return std::string(row.name) + " does not reach the device: --port is for " + device_command_words();
}

// Reads the --port options before the command word; index is left on the
// first word after them.
bool read_leading_options(int argc, char** argv, int& index, banks_command& command, std::string& error)
{
    for (index = 1; index < argc && is_option(argv[index], port_option); ++index) {
        if (!read_port(argc, argv, index, command, error)) {
            return false;
        }
    }
    return true;
}

// The banks chosen, as "--banks LIST" or "--banks=LIST". Moves index past
// what it used.
bool read_banks(int argc, char** argv, int& index, banks_command& command, std::string& error)
{
    std::string_view value;
    if (!take_option_value(argc, argv, index, banks_option, "a list of banks, such as 1-10,42,200", value,
                           error)) {
        return false;
    }
    std::string list_error;
    if (!read_bank_list(value, command.chosen_banks, list_error)) {
        error = "--banks takes banks of 1 to 200 and ranges of them, such as 1-10,42,200, not '" +
                std::string(value) + "': " + list_error;
        return false;
    }
    return true;
}

// Reads the options among the words after the command and gathers the
// other words, in order, into operands.
bool read_options(int argc, char** argv, int first, const banks_command_row& row, banks_command& command,
                  std::vector<std::string>& operands, std::string& error)
{
    bool options_ended = false;
    for (int index = first; index < argc; ++index) {
        const std::string_view argument = argv[index];
        const flag_option* flag = options_ended ? nullptr : find_flag_option(row, argument);
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && row.reads_the_device && is_option(argument, timeout_option)) {
            if (!read_timeout(argc, argv, index, command, error)) {
                return false;
            }
        } else if (!options_ended && is_option(argument, port_option)) {
            if (!row.reads_the_device) {
                error = port_refused(row);
                return false;
            }
            if (!read_port(argc, argv, index, command, error)) {
                return false;
            }
        } else if (!options_ended && (row.options & takes_banks) != 0 && is_option(argument, banks_option)) {
            if (!read_banks(argc, argv, index, command, error)) {
                return false;
            }
        } else if (flag != nullptr) {
            flag->set(command);
        } else if (!options_ended && argument.size() > 1 && argument.front() == '-') {
            error = std::string(row.name) + ": unknown option '" + std::string(argument) + "'";
            return false;
        } else {
            operands.emplace_back(argument);
        }
    }
    return true;
}

// The operands: as many as the row takes, the files first, then the banks
// where the row takes them.
bool read_operands(const banks_command_row& row, const std::vector<std::string>& operands,
                   banks_command& command, std::string& error)
{
    const std::size_t most = row.most_operands == 0 ? operands.size() : row.most_operands;
    if (operands.size() < row.fewest_operands || operands.size() > most) {
        error = std::string(row.name) + (row.fewest_operands == 1 && row.most_operands == 1
                                             ? ": one FILE is needed"
                                             : ": wrong number of files");
        return false;
    }
    const std::size_t files = row.banks_after_file ? 1 : operands.size();
    command.files.assign(operands.begin(), operands.begin() + static_cast<long>(files));
    if (std::find(command.files.begin(), command.files.end(), "") != command.files.end()) {
        error = std::string(row.name) + ": a FILE name cannot be empty";
        return false;
    }
    for (std::size_t bank = files; bank < operands.size(); ++bank) {
        std::string digits;
        if (!read_bank(operands[bank], digits)) {
            error = std::string(row.name) + ": a bank is a number of one to three digits, not '" +
                    operands[bank] + "'";
            return false;
        }
        command.banks.push_back(digits);
    }
    if (command.files.empty()) {
        command.files.emplace_back(memory_bank_file_name);
    }
    return true;
}

// Finds the first --help or --version anywhere before "--", as Linux tools
// take them whatever else the command line holds; the value after a bare
// --timeout, --port or --banks is passed over, as it is the option's own. Nullptr
// when there is neither.
const banks_command_row* find_help_or_version(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--") {
            return nullptr;
        }
        if (argument == "--help" || argument == "--version") {
            return find_row(argument);
        }
        if (argument == timeout_option || argument == port_option || argument == banks_option) {
            ++index;
        }
    }
    return nullptr;
}

// Prints a row's summary under --help: its name, then its lines in a column.
void print_summary(const banks_command_row& row)
{
    constexpr int name_width = 9;
    std::string_view rest = row.summary;
    std::printf("  %-*.*s", name_width, static_cast<int>(row.name.size()), row.name.data());
    for (bool first = true; !rest.empty(); first = false) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::printf("%*s%.*s\n", first ? 0 : name_width + 2, "", static_cast<int>(end), rest.data());
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
}

} // namespace

bool read_command_line(int argc, char** argv, banks_command& command, std::string& error)
{
    command = banks_command{};
    command.row = find_help_or_version(argc, argv);
    if (command.row != nullptr) {
        return true;
    }
    int index = 1;
    if (!read_leading_options(argc, argv, index, command, error)) {
        return false;
    }
    if (index >= argc) {
        error = "a command is needed: " + command_words();
        return false;
    }
    const std::string_view first = argv[index];
    const banks_command_row* row = find_row(first);
    if (row == nullptr || !is_command_word(*row)) {
        error = "unknown command '" + std::string(first) + "'";
        return false;
    }
    if (!command.port.empty() && !row->reads_the_device) {
        error = port_refused(*row);
        return false;
    }
    command.row = row;
    std::vector<std::string> operands;
    return read_options(argc, argv, index + 1, *row, command, operands, error) &&
           read_operands(*row, operands, command, error);
}

int run_help(banks_state& /*state*/)
{
    const char* lead = "Usage:";
    for (const banks_command_row& row : banks_command_rows()) {
        if (!row.usage.empty()) {
            std::printf("%-6s plixa_banks %.*s\n", lead, static_cast<int>(row.usage.size()),
                        row.usage.data());
            lead = "";
        }
    }
    std::printf("\n"
                "Checks, shows and compares PLIXA memory bank files, read as the upload reads\n"
                "them, confirms that the device holds one, backs the device up into one and\n"
                "restores one. FILE is %s in the working directory where\n"
                "it may be left out. Only read writes a file.\n"
                "\n",
                memory_bank_file_name);
    for (const banks_command_row& row : banks_command_rows()) {
        if (!row.summary.empty()) {
            print_summary(row);
        }
    }
    std::printf("\n"
                "--port DEVICE: verify, read and write reach the device at DEVICE, a serial\n"
                "port or a /dev/serial/by-id name opened with your own rights, instead of\n"
                "%s; it must be a character device and not your own terminal.\n",
                serial_device_path);
    std::printf("\n"
                "With --json after the command word, check, show, diff, verify, read and\n"
                "write print one JSON document on standard output in place of their text,\n"
                "failures included, with the same exit status (plixa_banks(1)).\n");
    std::printf("\n"
                "After any command, --banks LIST takes only the banks in LIST, numbers of 1 to\n"
                "200 and ranges of them such as 1-10,42,200: read and verify request only\n"
                "those, and read's FILE holds only them; write sends only their records;\n"
                "write (with 1) and verify (with 2) refuse FILE before a byte is sent when it\n"
                "lacks one of them; check, show and diff take only their records.\n");
    std::printf("\n"
                "Exit status:\n"
                "  0  check: every record would be sent; show: shown; diff, verify: the same;\n"
                "     read: FILE written; write: sent and, unless --no-verify, confirmed\n"
                "  1  check, write: the upload would refuse the file or stop part-way (check\n"
                "     also: a number outside 001 to 200 or a bank named twice); show: a\n"
                "     BANK is not in FILE; diff, verify, write: they differ; read: a backup\n"
                "     an upload could not send back exactly, FILE left as it was\n"
                "  2  a bad command line, a file that cannot be read or written (for show,\n"
                "     diff and verify also one the upload would not send whole), a device\n"
                "     that fails, stays silent or is too slow\n");
    return exit_same;
}

int run_version(banks_state& /*state*/)
{
    std::fputs(version_line("plixa_banks").c_str(), stdout);
    return exit_same;
}
