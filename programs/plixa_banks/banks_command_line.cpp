// Reading plixa_banks' command line.
#include "plixa_banks/banks_command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bank_file/memory_bank_file.h"
#include "protocol/device_protocol.h"
#include "tool/tool_version.h"

namespace {

constexpr std::string_view timeout_option = "--timeout";
constexpr std::string_view no_verify_option = "--no-verify";
constexpr std::string_view plain_option = "--plain";
constexpr double longest_timeout_seconds = 3600;

struct command_name {
    std::string_view name;
    banks_command_word word;
    std::size_t fewest_files;
    std::size_t most_files; // show: files and banks together have no upper bound
};

constexpr command_name command_names[] = {
    {"check", banks_command_word::check, 0, 1}, {"show", banks_command_word::show, 1, 0},
    {"diff", banks_command_word::diff, 2, 2},   {"verify", banks_command_word::verify, 0, 1},
    {"read", banks_command_word::read, 1, 1},   {"write", banks_command_word::write, 1, 1},
};

// The commands that talk to the device, and so take --timeout.
bool reads_the_device(banks_command_word word)
{
    return word == banks_command_word::verify || word == banks_command_word::read ||
           word == banks_command_word::write;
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

// The time limit, as "--timeout SECONDS" or "--timeout=SECONDS". Moves index
// past what it used.
bool read_timeout(int argc, char** argv, int& index, banks_command& command, std::string& error)
{
    const std::string_view argument = argv[index];
    std::string_view value;
    if (argument.size() > timeout_option.size()) {
        value = argument.substr(timeout_option.size() + 1);
    } else if (index + 1 < argc) {
        value = argv[++index];
    } else {
        error = "option --timeout needs a number of seconds";
        return false;
    }
    if (!read_seconds(value, command.timeout_seconds)) {
        error =
            "--timeout takes a number of seconds above 0 and at most 3600, not '" + std::string(value) + "'";
        return false;
    }
    return true;
}

// The words after the command: files, show's banks and the commands' options.
bool read_operands(int argc, char** argv, const command_name& name, banks_command& command,
                   std::string& error)
{
    bool options_ended = false;
    std::vector<std::string> operands;
    for (int index = 2; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && reads_the_device(name.word) &&
                   (argument == timeout_option || argument.starts_with("--timeout="))) {
            if (!read_timeout(argc, argv, index, command, error)) {
                return false;
            }
        } else if (!options_ended && name.word == banks_command_word::write && argument == no_verify_option) {
            command.verify_after_write = false;
        } else if (!options_ended && name.word == banks_command_word::show && argument == plain_option) {
            command.plain = true;
        } else if (!options_ended && argument.size() > 1 && argument.front() == '-') {
            error = std::string(name.name) + ": unknown option '" + std::string(argument) + "'";
            return false;
        } else {
            operands.emplace_back(argument);
        }
    }
    const std::size_t most = name.most_files == 0 ? operands.size() : name.most_files;
    if (operands.size() < name.fewest_files || operands.size() > most) {
        error = std::string(name.name) + (name.fewest_files == 1 && name.most_files == 1
                                              ? ": one FILE is needed"
                                              : ": wrong number of files");
        return false;
    }
    const std::size_t files = name.word == banks_command_word::show ? 1 : operands.size();
    command.files.assign(operands.begin(), operands.begin() + static_cast<long>(files));
    if (std::find(command.files.begin(), command.files.end(), "") != command.files.end()) {
        error = std::string(name.name) + ": a FILE name cannot be empty";
        return false;
    }
    for (std::size_t bank = files; bank < operands.size(); ++bank) {
        std::string digits;
        if (!read_bank(operands[bank], digits)) {
            error = "show: a bank is a number of one to three digits, not '" + operands[bank] + "'";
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
// --timeout is passed over, as it is --timeout's own. False when there is
// neither.
bool find_help_or_version(int argc, char** argv, banks_command_word& word)
{
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--") {
            return false;
        }
        if (argument == "--help" || argument == "--version") {
            word = argument == "--help" ? banks_command_word::help : banks_command_word::version;
            return true;
        }
        if (argument == timeout_option) {
            ++index;
        }
    }
    return false;
}

} // namespace

bool read_command_line(int argc, char** argv, banks_command& command, std::string& error)
{
    command = banks_command{};
    if (find_help_or_version(argc, argv, command.word)) {
        return true;
    }
    if (argc < 2) {
        error = "a command is needed: check, show, diff, verify, read or write";
        return false;
    }
    const std::string_view first = argv[1];
    for (const command_name& name : command_names) {
        if (first == name.name) {
            command.word = name.word;
            return read_operands(argc, argv, name, command, error);
        }
    }
    error = "unknown command '" + std::string(first) + "'";
    return false;
}

void print_usage()
{
    std::printf("Usage: plixa_banks check [FILE]\n"
                "       plixa_banks show [--plain] FILE [BANK]...\n"
                "       plixa_banks diff FILE1 FILE2\n"
                "       plixa_banks verify [--timeout SECONDS] [FILE]\n"
                "       plixa_banks read [--timeout SECONDS] FILE\n"
                "       plixa_banks write [--no-verify] [--timeout SECONDS] FILE\n"
                "       plixa_banks --help | --version\n"
                "\n"
                "Checks, shows and compares PLIXA memory bank files, read as the upload reads\n"
                "them, confirms that the device holds one, backs the device up into one and\n"
                "restores one. FILE is %s in the working directory where\n"
                "it may be left out. Only read writes a file.\n"
                "\n"
                "  check    whether an upload would send every record of FILE, or where and\n"
                "           why it would stop; the banks it names twice or lacks, and numbers\n"
                "           that name no bank\n"
                "  show     the banks of FILE, or only the BANKs named, as a table; with\n"
                "           --plain one line for each bank, with no header and no padding\n"
                "  diff     every bank in which FILE1 and FILE2 differ\n"
                "  verify   reads the device's 200 banks as a download does, into memory,\n"
                "           and names every bank in which the device differs from FILE;\n"
                "           the device may be silent for SECONDS (default 5), and read,\n"
                "           verify and write end within the line's time for their bytes,\n"
                "           2 s for each quiet wait, and SECONDS\n"
                "  read     reads the device's 200 banks as a download does into FILE, which\n"
                "           is replaced only by a complete backup that an upload sends back\n"
                "           exactly\n"
                "  write    checks the whole of FILE, sends it as an upload does, showing what\n"
                "           the device answers on standard error, then reads the banks back\n"
                "           as verify does (not with --no-verify)\n"
                "\n"
                "Exit status:\n"
                "  0  check: every record would be sent; show: shown; diff, verify: the same;\n"
                "     read: FILE written; write: sent and, unless --no-verify, confirmed\n"
                "  1  check, write: the upload would refuse the file or stop part-way (check\n"
                "     also: a number outside 001 to 200 or a bank named twice); show: a\n"
                "     BANK is not in FILE; diff, verify, write: they differ; read: a backup\n"
                "     an upload could not send back exactly, FILE left as it was\n"
                "  2  a bad command line, a file that cannot be read or written (for show,\n"
                "     diff and verify also one the upload would not send whole), a device\n"
                "     that fails, stays silent or is too slow\n",
                memory_bank_file_name);
}

void print_version()
{
    std::fputs(version_line("plixa_banks").c_str(), stdout);
}
