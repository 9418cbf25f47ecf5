// The command word first, then its options and DIR, as plixa_banks reads
// its own.
#include "plixa_site/site_command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// One row for each command. read_option accepts only the options listed in the row, so an option
// of another command is unknown: status --push is refused.
struct command_word {
    const char* word;
    site_command command;
    std::vector<std::string> options; // those it takes; a trailing '=' takes a value
};

// Built on the first call and kept until the process ends, so the pointer that
// read_site_command_line takes into it stays valid.
const std::vector<command_word>& command_words()
{
    static const std::vector<command_word> words = {
        {"init", site_command::init, {}},
        {"backup",
         site_command::backup,
         {"--jobs=", "--timeout=", "--on-change=", "--on-failure=", "--hook-timeout=", "--metrics=",
          "--push"}},
        {"status", site_command::status, {"--json"}},
    };
    return words;
}

// The longest silence plixa_banks waits out, and the longest hook.
constexpr double longest_device_timeout = 3600;
// A day, against the hour that a device may be silent.
constexpr double longest_hook_timeout = 86400;

// The whole text must be a number: "5s" is refused because strtod stops before the s, while "1e3"
// is taken as 1000. Infinity, NaN, zero and negative values are refused, and most itself is
// allowed. seconds is written even when the result is false, so it counts only on true.
bool read_seconds(const std::string& text, double most, double& seconds)
{
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(seconds) && seconds > 0 &&
           seconds <= most;
}

// name comes without its '=', and must be one of the options in command_words() that take a value.
// Any name not tested for here ends up in options.metrics, so a new option with a value needs a
// branch of its own as well as its entry in the table.
bool set_option(const std::string& name, const std::string& value, site_options& options, std::string& error)
{
    double seconds = 0;
    if (name == "--jobs") {
        char* end = nullptr;
        const long jobs = std::strtol(value.c_str(), &end, 10);
        options.jobs = static_cast<int>(jobs);
        // The range is checked on the long, not on the int made from it. A number too big for a
        // long comes back from strtol as the largest or smallest long, and so is refused here too.
        if (value.empty() || *end != '\0' || jobs < 1 || jobs > 1024) {
            error = "--jobs takes a number of 1 to 1024, not '" + value + "'";
            return false;
        }
    } else if (name == "--timeout" || name == "--hook-timeout") {
        const double most = name == "--timeout" ? longest_device_timeout : longest_hook_timeout;
        if (!read_seconds(value, most, seconds)) {
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g", most);
            error =
                name + " takes a number of seconds above 0 and at most " + limit + ", not '" + value + "'";
            return false;
        }
        // The device timeout is checked as a number but kept as the text typed; the hook timeout
        // is kept as the number, which run_hook adds to the clock.
        if (name == "--timeout") {
            options.timeout = value;
        } else {
            options.hook_timeout = seconds;
        }
    } else if (value.empty()) {
        error = name + " takes a value that is not empty";
        return false;
    } else {
        (name == "--on-change"    ? options.on_change
         : name == "--on-failure" ? options.on_failure
                                  : options.metrics) = value;
    }
    return true;
}

// One option of the command at arguments[index], its value from "=VALUE" or
// the next argument.
bool read_option(const command_word& word, const std::vector<std::string>& arguments, std::size_t& index,
                 site_options& options, std::string& error)
{
    const std::string& argument = arguments[index];
    // Only the first '=' splits, so --on-change=A=B gives the value A=B. Without an '=' find
    // returns npos and the name is the whole argument.
    const std::string name = argument.substr(0, argument.find('='));
    for (const std::string& known : word.options) {
        const bool takes_value = known.back() == '=';
        if (name != (takes_value ? known.substr(0, known.size() - 1) : known)) {
            continue;
        }
        if (!takes_value) {
            // Each flag is joined with its old value, so that reading --json never clears a
            // --push, or the other way round.
            options.push = options.push || name == "--push";
            options.json = options.json || name == "--json";
            // The comma expression sets the message and gives false, so --push=yes is an error.
            return argument == name || (error = name + " takes no value", false);
        }
        // The name was the last argument, with nothing after it to be its value. "--jobs=" passes
        // this test, and set_option refuses its empty value.
        if (argument == name && index + 1 >= arguments.size()) {
            error = name + " needs a value";
            return false;
        }
        // The ++index moves the caller's loop past the value. The next argument is taken whatever
        // it looks like: in --on-change --push DIR, --push is the command to run and not an
        // option.
        return set_option(name, argument == name ? arguments[++index] : argument.substr(name.size() + 1),
                          options, error);
    }
    error = std::string("unknown option '") + argument + "' for " + word.word;
    return false;
}

} // namespace

bool read_site_command_line(const std::vector<std::string>& arguments, site_options& options,
                            std::string& error)
{
    // These count only as the first argument and need neither a command nor DIR. True is returned
    // with options.command not set, so the caller must answer help and version before it runs a
    // command, as main does.
    if (!arguments.empty() &&
        (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "--version")) {
        (arguments[0] == "--version" ? options.version : options.help) = true;
        return true;
    }
    const command_word* word = nullptr;
    for (const command_word& candidate : command_words()) {
        // No break is needed, as each word is in the table once; word stays null when there are no
        // arguments or none matches.
        word = !arguments.empty() && arguments[0] == candidate.word ? &candidate : word;
    }
    if (word == nullptr) {
        error = arguments.empty() ? "no command given" : "unknown command '" + arguments[0] + "'";
        return false;
    }
    options.command = word->command;
    std::vector<std::string> operands;
    bool options_end = false;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (!options_end && argument == "--") {
            // After the first "--" everything is an operand, so that a folder whose name begins
            // with '-' can be given.
            options_end = true;
        } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
            // Help ends the reading at once, so a missing DIR or a bad option after it is no
            // error, but a bad option before it still is. A --help that follows an option needing
            // a value never gets here, having been taken as that value.
            if (argument == "--help" || argument == "-h") {
                options.help = true;
                return true;
            }
            if (!read_option(*word, arguments, index, options, error)) {
                return false;
            }
        } else {
            // Operands are collected and counted at the end, so DIR may stand before, between or
            // after the options. A lone "-" lands here too.
            operands.push_back(argument);
        }
    }
    if (operands.size() != 1 || operands[0].empty()) {
        error = std::string(word->word) + " takes one site folder, DIR";
        return false;
    }
    // Kept as typed; prepare_backup later replaces it with the absolute path.
    options.directory = operands[0];
    return true;
}

// The options, limits and defaults named here are plain text, tied to nothing in the code: a
// change to command_words() or to a default has to be made here by hand as well.
std::string site_help_text()
{
    return R"(Usage: plixa_site init DIR
       plixa_site backup [--jobs N] [--timeout S] [--on-change CMD]
                         [--on-failure CMD] [--hook-timeout S]
                         [--metrics FILE] [--push] DIR
       plixa_site status [--json] DIR
       plixa_site --help | --version

Backs up every PLIXA device of a site into DIR, a git repository that keeps
their history: each device's 200 banks in DIR/NAME.banks, one commit for
each backup that changed something, with a line for each device.

  init     makes DIR a site: a git repository that shows backups bank by
           bank, and DIR/devices, the inventory (one line NAME PORT for each
           device), filled from /dev/serial/by-id where adapters are in
  backup   reads every device of DIR/devices as plixa_banks read does, each
           backup replaced only by a complete one, commits the new and
           changed ones, and writes DIR/status.json
  status   each device's last result, last success and last change, from
           DIR/status.json and the history; no device is touched

backup's options:
  --jobs N           read at most N devices at once (default: all)
  --timeout S        a device may be silent for S seconds (default 5)
  --on-change CMD    run CMD by /bin/sh for each new or changed device
  --on-failure CMD   run CMD by /bin/sh for each device that failed
  --hook-timeout S   stop a hook that runs longer than S seconds (default 60)
  --metrics FILE     write the node exporter's textfile format to FILE
  --push             push the history to its upstream, taking the commits of
                     other PCs first where they pushed before

A hook runs in DIR with the diff of the device's banks on standard input
and PLIXA_DEVICE, PLIXA_PORT, PLIXA_FILE, PLIXA_RESULT, PLIXA_BANKS_CHANGED,
PLIXA_REASON, PLIXA_COMMIT and PLIXA_SITE set (plixa_site(1)).

Exit status:
  0  init: DIR is a site; backup: every device backed up (and pushed);
     status: the last backup of every device succeeded
  2  a device failed, the history could not be committed or pushed, DIR is
     busy with another backup or no site, or the command line is bad
)";
}
