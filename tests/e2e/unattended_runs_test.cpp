// Runs that nobody watches, end to end: a program started without a
// controlling terminal (setsid, ssh without a terminal, a service manager)
// never takes the line as one, so that a hang-up of the line is a failed read
// like any other; and a signal that comes while a set-up command runs ends
// the program as it does at any other moment.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/default_banks.h"
#include "harness/same_terminal_settings.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

const std::string device_path = serial_device_path;
const std::string old_backup = "001 an older backup\n";

// The names in the session's directory.
std::set<std::string> names_in(const program_session& session)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(session.directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A program run as a session leader without a controlling terminal, whose
// line hangs up while it works.
struct leader_case {
    const char* what;
    const char* program;
    std::vector<std::string> arguments = {};
    bool through_port = false;          // run by plixa_port on a link to the session's line
    keyboard keys = keyboard::terminal; // the terminal is not its controlling terminal
    std::string keys_typed = {};        // typed once the line is open
    long hang_up_after_sent = -1;       // the line hangs up after this many device bytes; -1: at once
    std::string backup = {};            // the backup that must stay as it was; empty for none
    int status = 1;
    std::string screen_end = {};   // how its screen ends, where it reports there
    std::string errors_start = {}; // how its standard error starts, where it reports there
};

// How the case is started: through plixa_port, by a shell that waits for a
// line of keys, so that the link to the line can be made first.
program_start leader_start(const leader_case& c, const program_session& session)
{
    program_start how{.arguments = c.arguments, .keys = c.keys, .controlling_terminal = false};
    if (c.through_port) {
        how.arguments = {"-c",
                         "read go && exec \"$@\"",
                         "sh",
                         program_path("plixa_port"),
                         session.directory + "/link",
                         program_path(c.program)};
        how.arguments.insert(how.arguments.end(), c.arguments.begin(), c.arguments.end());
        how.other_line = "/dev/null";
    }
    return how;
}

TEST(UnattendedRuns, ASessionLeaderWithoutATerminalReportsAHangUpAndNeverTakesTheLine)
{
    // The plixa_port case hands its program a link to the session's line.
    PSEUDO_TERMINALS_BY_NAME_OR_AS_ROOT();
    const std::string tool_error = "ERROR: can't read: " + device_path + " \n";
    const std::string banks_error = "plixa_banks: can't read: " + device_path + "\n";
    // Hung up within the replies of the last banks, once every request has gone.
    const long mid_download = 6305;
    const leader_case cases[] = {
        {.what = "printf D | setsid plixa_load",
         .program = "plixa_load",
         .keys = keyboard::pipe,
         .keys_typed = "D",
         .hang_up_after_sent = mid_download,
         .backup = "plixa_memorybank",
         .screen_end = "\n" + tool_error},
        {.what = "setsid plixa_banks read",
         .program = "plixa_banks",
         .arguments = {"read", "backup"},
         .keys = keyboard::pipe,
         .hang_up_after_sent = mid_download,
         .backup = "backup",
         .status = 2,
         .errors_start = banks_error},
        {.what = "setsid plixa_port LINK plixa_banks read",
         .program = "plixa_banks",
         .arguments = {"read", "backup"},
         .through_port = true,
         .hang_up_after_sent = mid_download,
         .backup = "backup",
         .status = 2,
         .errors_start = banks_error},
        {.what = "setsid plixa_poll", .program = "plixa_poll", .screen_end = tool_error},
        {.what = "setsid plixa_kybd", .program = "plixa_kybd", .screen_end = tool_error},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.line.faults.hang_up_after_sent = c.hang_up_after_sent;
        if (!c.backup.empty()) {
            session.write_file(c.backup, old_backup);
        }
        const std::string path = c.through_port ? std::string("/bin/sh") : program_path(c.program);
        START_PATH_OR_SKIP(session, path, leader_start(c, session));
        if (c.through_port) {
            std::filesystem::create_symlink(session.line.slave_path, session.directory + "/link");
            session.type("go\n");
            // plixa_port binds the session's line over the device path.
            session.line_node = session.line.slave_path;
        }
        ASSERT_TRUE(line_opened(session)) << c.what;
        EXPECT_EQ(session.controlling_terminal(), 0) << c.what << ": the line became its terminal";
        session.type(c.keys_typed);
        if (c.hang_up_after_sent < 0) {
            session.hang_up();
        }
        EXPECT_EQ(session.wait_for_exit(30), c.status)
            << c.what << ": " << hex(session.screen) << session.errors;
        EXPECT_EQ(session.ending_signal(), 0) << c.what;
        EXPECT_TRUE(session.screen.ends_with(c.screen_end)) << c.what << ": " << hex(session.screen);
        EXPECT_TRUE(session.errors.starts_with(c.errors_start)) << c.what << ": " << session.errors;
        if (c.errors_start.empty()) {
            EXPECT_EQ(session.errors, "") << c.what;
        }
        if (!c.backup.empty()) {
            EXPECT_EQ(session.file(c.backup), old_backup) << c.what;
        }
    }
}

// A signal that comes while a set-up command runs: typed at the terminal, so
// that it reaches the command too, or sent to the program alone.
struct interrupted_case {
    const char* what;
    const char* program;
    std::vector<std::string> arguments = {};
    std::string backup = {};
    std::string command = {}; // an argument that only this set-up command gives stty
    std::string typed = {};   // the key that signals the foreground job; empty: kill(2) of the program
    int signal_number = SIGINT;
    // false: it ends only once the terminal command is over, so that the
    // handler can undo what the command changed
    bool ends_at_once = true;
};

TEST(UnattendedRuns, ASignalWhileASetUpCommandRunsEndsTheProgramAndNothingIsSent)
{
    // The stand-in stty waits 5 seconds before it does the set-up command's
    // work; a program that ends at once does so well within that.
    const std::string terminal_command = "-icanon";
    const std::string line_command = "-F";
    const std::vector<std::string> read = {"read", "backup"};
    const interrupted_case cases[] = {
        {.what = "the interrupt key during plixa_load's terminal command",
         .program = "plixa_load",
         .backup = "plixa_memorybank",
         .command = terminal_command,
         .typed = "\x03"},
        {.what = "SIGINT during plixa_load's terminal command",
         .program = "plixa_load",
         .backup = "plixa_memorybank",
         .command = terminal_command,
         .ends_at_once = false},
        {.what = "the interrupt key during plixa_load's line command",
         .program = "plixa_load",
         .backup = "plixa_memorybank",
         .command = line_command,
         .typed = "\x03"},
        {.what = "SIGINT during plixa_load's line command",
         .program = "plixa_load",
         .backup = "plixa_memorybank",
         .command = line_command},
        {.what = "SIGQUIT during plixa_load's line command",
         .program = "plixa_load",
         .backup = "plixa_memorybank",
         .command = line_command,
         .signal_number = SIGQUIT},
        {.what = "the interrupt key during plixa_banks read's line command",
         .program = "plixa_banks",
         .arguments = read,
         .backup = "backup",
         .command = line_command,
         .typed = "\x03"},
        {.what = "SIGINT during plixa_banks read's line command",
         .program = "plixa_banks",
         .arguments = read,
         .backup = "backup",
         .command = line_command},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.write_file(c.backup, old_backup);
        START_OR_SKIP(session, c.program, program_start{.arguments = c.arguments, .slow_stty = c.command});
        // Until the command has reached the stand-in's wait: a shell that is
        // still starting its own child may take the signal for itself.
        const auto command_waits = [&] {
            bool command = false;
            bool waiting = false;
            for (const std::string& running : session.descendant_commands()) {
                command = command || running.find(" " + c.command + " ") != std::string::npos;
                waiting = waiting || running.starts_with("sleep ");
            }
            return command && waiting;
        };
        ASSERT_TRUE(session.wait_until(command_waits))
            << c.what << ": " << hex(session.screen) << session.errors;
        const auto signalled = std::chrono::steady_clock::now();
        if (c.typed.empty()) {
            session.kill_program(c.signal_number);
        } else {
            session.type(c.typed);
        }

        EXPECT_EQ(session.wait_for_exit(15), 128 + c.signal_number) << c.what << ": " << hex(session.screen);
        if (c.ends_at_once) {
            EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(4)) << c.what;
        }
        EXPECT_EQ(session.ending_signal(), c.signal_number) << c.what;
        EXPECT_TRUE(same_terminal_settings(session.terminal_settings_at_start(), session.terminal_settings()))
            << c.what;
        EXPECT_EQ(session.file(c.backup), old_backup) << c.what;
        EXPECT_EQ(names_in(session), std::set<std::string>{c.backup}) << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
        EXPECT_EQ(session.screen, "") << c.what;
        EXPECT_EQ(session.errors, "") << c.what;
    }
}

} // namespace
