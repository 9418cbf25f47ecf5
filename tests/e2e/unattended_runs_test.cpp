// Runs that nobody watches, end to end: a program started without a
// controlling terminal (setsid, ssh without a terminal, a service manager)
// never takes the line as one, so that a hang-up of the line is a failed read
// like any other.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/default_banks.h"
#include "e2e/e2e_session.h"
#include "protocol/device_path.h"

namespace {

const std::string device_path = serial_device_path;
const std::string old_backup = "001 an older backup\n";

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

} // namespace
