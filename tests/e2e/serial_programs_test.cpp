// What all three programs do alike, end to end: how they leave the line and
// the terminal, and what they do when the line fails them: a device that
// cannot be opened or is busy, the end of keyboard input, a lost line.
// plixa_load differs in its menu, in the line feed that begins its ERROR
// lines and in switching RTS/CTS flow control on.
#include <fstream>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/select.h>

#include <gtest/gtest.h>

#include "harness/line_processing.h"
#include "harness/missing_port.h"
#include "harness/programs_for_others.h"
#include "harness/same_terminal_settings.h"
#include "harness/serial_programs.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

const std::string device = serial_device_path;

class LineSetUp : public testing::TestWithParam<serial_program> {};
class LineFailures : public testing::TestWithParam<serial_program> {};

// The ERROR line the program shows about the device, after the bytes it had
// shown: on a line of its own.
std::string error_after(const serial_program& program, const std::string& shown, const std::string& what)
{
    const bool line_open = !shown.empty() && !shown.ends_with("\n");
    const std::string line_end = program.leading_line_feed || line_open ? "\n" : "";
    return shown + line_end + "ERROR: " + what + ": " + device + " \n";
}

TEST_P(LineSetUp, LeavesTheLineSetAndTheTerminalAsItWasAfterExit)
{
    const serial_program& program = GetParam();
    for (const bool rts_cts : {true, false}) {
        const std::string what = std::string("RTS/CTS was ") + (rts_cts ? "on" : "off");
        program_session session;
        const program_start options{.keys = keyboard::echoing_terminal,
                                    .line = rts_cts ? line_state::raw_with_rts_cts : line_state::raw};
        START_OR_SKIP(session, program.program, options);
        ASSERT_TRUE(started(session, program)) << what;
        session.type("\t");
        ASSERT_EQ(session.wait_for_exit(), 0) << what;
        const termios line = session.line_settings();
        EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, program.sets_rts_cts || rts_cts) << what;
        EXPECT_EQ(cfgetospeed(&line), B57600) << what;
        EXPECT_EQ(cfgetispeed(&line), B57600) << what;
        EXPECT_EQ(line.c_lflag & ECHO, 0u) << what;
        EXPECT_EQ(line_processing_on(line), "") << what;
        EXPECT_TRUE(same_terminal_settings(session.terminal_settings_at_start(), session.terminal_settings()))
            << what;
        EXPECT_EQ(session.errors, "") << what;
    }
}

TEST_P(LineFailures, AnUnopenableDeviceIsReportedWithItsReasonAndNothingElseHappens)
{
    // The ERROR line stays as it always was; the system's words follow it.
    // GROUP stands for the node's group as the program sees it: a user
    // namespace shows a group it does not map under another name.
    const struct {
        const char* what;
        program_start how;
        std::string reason;
    } cases[] = {
        {"the read-only open fails", program_start{.line = line_state::unopenable_node},
         "No such device or address"},
        {"the write-only open fails after the read-only one",
         program_start{.line = line_state::read_only_node},
         "Permission denied (" + device + ": mode 0444, group GROUP)"},
        {"the read side would not fit the select set", program_start{.lowest_free_descriptor = FD_SETSIZE},
         "Too many open files"},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, GetParam().program, c.how);
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        std::string screen = session.screen;
        const std::size_t group_at = c.reason.find("GROUP");
        const std::string before_group =
            error_after(GetParam(), "", "can't open") + c.reason.substr(0, group_at);
        if (group_at != std::string::npos && screen.starts_with(before_group)) {
            const std::size_t group_end = screen.find(')', before_group.size());
            screen.replace(before_group.size(), group_end - before_group.size(), "GROUP");
        }
        EXPECT_EQ(screen, error_after(GetParam(), "", "can't open") + c.reason + "\n") << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
        EXPECT_TRUE(same_terminal_settings(session.terminal_settings_at_start(), session.terminal_settings()))
            << c.what;
    }
}

TEST_P(LineFailures, AMissingPortIsNamedAsMissingWithTheWayToSeeThoseThereAre)
{
    program_session session;
    START_PATH_OR_SKIP(session, "/usr/bin/unshare",
                       program_start{.arguments = without_device_node(program_path(GetParam().program))});
    EXPECT_EQ(session.wait_for_exit(), 1) << session.errors;
    EXPECT_EQ(session.screen, error_after(GetParam(), "", "can't open") + "there is no port at " + device +
                                  ": \"plixa_port --list\" shows the ports there are\n");
    EXPECT_EQ(session.errors, "");
}

// The machine's group database with nobody listed in the group dialout.
std::string group_file_with_nobody_in_dialout()
{
    std::ifstream machine("/etc/group");
    std::string text;
    for (std::string line; std::getline(machine, line);) {
        if (line.starts_with("dialout:")) {
            line += line.ends_with(":") ? "nobody" : ",nobody";
        }
        text += line + "\n";
    }
    return text;
}

TEST_P(LineFailures, AUserWhoMayNotOpenThePortIsToldWhereTheyStandInItsGroup)
{
    NEEDS_ROOT("it runs the program as another user, nobody, on a port of root's");
    const passwd* nobody = getpwnam("nobody");
    const group* dialout = getgrnam("dialout");
    SKIP_OR_FAIL_UNLESS(getuid() == 0 && nobody != nullptr && nobody->pw_uid != 0 && dialout != nullptr,
                        "other users cannot be simulated here",
                        "it takes root, an account named nobody and a group dialout");
    const std::string in_dialout = "--groups=" + std::to_string(dialout->gr_gid);
    const struct {
        const char* what;
        mode_t mode;              // of the port, whose group is dialout
        bool listed_in_database;  // /etc/group lists nobody in dialout
        std::string login_groups; // setpriv's option for the groups nobody's login holds
        std::string reason;
    } cases[] = {
        {"not in the group", 0660, false, "--clear-groups",
         device +
             " belongs to the group dialout, and you (nobody) are not in it: join it with \"sudo adduser "
             "nobody dialout\", then log in again"},
        {"added to the group after this login began", 0660, true, "--clear-groups",
         device +
             " belongs to the group dialout, and you (nobody) are in it but this login is not yet: log in "
             "again"},
        {"in the group, which may not use the port either", 0600, true, in_dialout,
         "Permission denied (" + device + ": mode 0600, group dialout)"},
    };
    const programs_for_others copies{GetParam().program};
    ASSERT_EQ(copies.problem(), "");
    for (const auto& c : cases) {
        program_session session;
        session.write_file("group", group_file_with_nobody_in_dialout());
        // The shell waits for a line of keys, so that the line's node is
        // handed to root:dialout before the program opens it; the group
        // database is replaced in a mount namespace of its own.
        const std::string group_file = c.listed_in_database ? session.directory + "/group" : "";
        const program_start how{
            .arguments = {
                "--mount", "--propagation", "private", "/bin/sh", "-c",
                "read go && { [ -z \"$1\" ] || mount --bind \"$1\" /etc/group; } && shift && exec \"$@\"",
                "sh", group_file, "/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                "--regid=" + std::to_string(nobody->pw_gid), c.login_groups,
                copies.path(GetParam().program)}};
        START_PATH_OR_SKIP(session, "/usr/bin/unshare", how);
        ASSERT_EQ(fchown(session.line.slave, 0, dialout->gr_gid), 0);
        ASSERT_EQ(fchmod(session.line.slave, c.mode), 0);
        ASSERT_EQ(chmod(session.directory.c_str(), 0755), 0);
        session.type("go\n");
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what << ": " << session.errors;
        EXPECT_EQ(session.screen, error_after(GetParam(), "", "can't open") + c.reason + "\n") << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
    }
}

TEST_P(LineFailures, ALineTheLineCommandDidNotSetUpIsReportedAndNotUsed)
{
    // With no working stty a cooked line would turn CRs into LFs and take
    // control bytes as signals; a raw line would stay at its old speed.
    const struct {
        const char* what;
        program_start how;
        bool regular_file; // a file of the session's own stands at the device path
    } cases[] = {
        {"stty fails on a cooked line", program_start{.line = line_state::cooked, .stty_fails = true}, false},
        {"stty fails on a raw line at another speed", program_start{.stty_fails = true}, false},
        {"the device is no terminal", program_start{}, true},
    };
    for (const auto& c : cases) {
        program_session session;
        program_start how = c.how;
        if (c.regular_file) {
            session.write_file("not_a_terminal", "");
            how.other_line = session.directory + "/not_a_terminal";
        }
        START_OR_SKIP(session, GetParam().program, how);
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        EXPECT_EQ(session.screen, error_after(GetParam(), "", "can't set up")) << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
    }
}

TEST_P(LineFailures, EndOfKeyboardInputTakesTheTabWayOut)
{
    const serial_program& program = GetParam();
    const struct {
        const char* what;
        bool key_first; // a key that sends is typed before the input ends
    } cases[] = {
        {"with the device's text shown", false},
        {"after a key that sent", true},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, program.program, program_start{.keys = keyboard::pipe});
        ASSERT_TRUE(started(session, program)) << c.what;
        std::string shown = program.menu;
        std::string sent;
        if (c.key_first) {
            session.type(program.key);
            sent = program.sent;
            shown += program.answer;
        } else {
            session.device.output = "HELLO\n";
            shown += "HELLO\n";
        }
        ASSERT_TRUE(session.wait_for_received(sent.size())) << c.what;
        ASSERT_TRUE(session.wait_for_screen(shown)) << c.what << ": " << hex(session.screen);
        session.close_keyboard();
        EXPECT_EQ(session.wait_for_exit(), 0) << c.what;
        EXPECT_EQ(session.screen, shown + program.closing) << c.what;
        EXPECT_EQ(session.device.received, sent) << c.what;
    }
}

TEST_P(LineFailures, ALostLineIsReportedOnALineOfItsOwn)
{
    // A hang-up is a failed read; a key typed after it is a failed write.
    // Device text still open on the screen is ended first.
    const serial_program& program = GetParam();
    const struct {
        const char* what;
        std::string shown; // device bytes read before the line goes
        bool key_after_hang_up;
        std::string failure;
    } cases[] = {
        {"a hang-up on a quiet line", "", false, "can't read"},
        {"a hang-up after a whole device line", "PLIXA READY\n", false, "can't read"},
        {"a hang-up in the middle of a device line", "PLIXA", false, "can't read"},
        {"a failed write on a quiet line", "", true, "can't write"},
        {"a failed write in the middle of a device line", "PLIXA", true, "can't write"},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, program.program, program_start{});
        ASSERT_TRUE(started(session, program)) << c.what;
        ASSERT_TRUE(send_and_wait_until_read(session, c.shown)) << c.what;
        if (c.key_after_hang_up) {
            session.pause_program();
            session.hang_up();
            session.type(program.key);
            ASSERT_TRUE(session.wait_until([&] { return session.keys_unread() == program.key.size(); }))
                << c.what;
            session.resume_program();
        } else {
            session.hang_up();
        }
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        EXPECT_EQ(session.screen, program.menu + error_after(program, c.shown, c.failure)) << c.what;
    }
}

TEST_P(LineFailures, ASecondProgramOnTheLineIsRefusedAsBusy)
{
    const serial_program& program = GetParam();
    program_session first;
    START_OR_SKIP(first, program.program, program_start{});
    ASSERT_TRUE(started(first, program));
    program_session second;
    START_OR_SKIP(second, program.program, program_start{.other_line = first.line.slave_path});
    EXPECT_EQ(second.wait_for_exit(), 1);
    EXPECT_EQ(second.screen, error_after(program, "", "device busy"));

    // The first program still owns its line, both ways, untouched by the
    // refusal: nothing was sent on it.
    first.device.output = "STILL HERE\n";
    ASSERT_TRUE(first.wait_for_screen(program.menu + "STILL HERE\n"));
    EXPECT_EQ(first.device.received, "");
    first.type(program.key);
    ASSERT_TRUE(first.wait_for_received(program.sent.size()));
    ASSERT_TRUE(first.wait_for_screen(program.menu + "STILL HERE\n" + program.answer));
    EXPECT_EQ(first.device.received, program.sent);
    first.type("\t");
    EXPECT_EQ(first.wait_for_exit(), 0);
}

TEST(LineLock, AProgramRefusedAsBusyLeavesTheHoldersLineAsItWas)
{
    // plixa_load would switch RTS/CTS on under a line tool, which leaves it
    // off: on a cable without the RTS/CTS pair the tool could send no more.
    for (const serial_program& holder : {poll_program, keyboard_program}) {
        program_session first;
        START_OR_SKIP(first, holder.program, program_start{});
        ASSERT_TRUE(started(first, holder)) << holder.program;
        const termios before = first.line_settings();
        ASSERT_EQ(before.c_cflag & CRTSCTS, 0u) << holder.program;

        program_session second;
        START_OR_SKIP(second, "plixa_load", program_start{.other_line = first.line.slave_path});
        EXPECT_EQ(second.wait_for_exit(), 1) << holder.program;
        EXPECT_EQ(second.screen, error_after(load_program, "", "device busy")) << holder.program;

        const termios after = first.line_settings();
        EXPECT_EQ(after.c_cflag, before.c_cflag) << holder.program << ": RTS/CTS and the rest of c_cflag";
        EXPECT_EQ(after.c_iflag, before.c_iflag) << holder.program;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << holder.program;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << holder.program;
        first.type(holder.key);
        ASSERT_TRUE(first.wait_for_received(holder.sent.size())) << holder.program;
        EXPECT_EQ(first.device.received, holder.sent) << holder.program;
        first.type("\t");
        EXPECT_EQ(first.wait_for_exit(), 0) << holder.program;
    }
}

INSTANTIATE_TEST_SUITE_P(Every, LineSetUp, testing::Values(poll_program, keyboard_program, load_program),
                         program_name);
INSTANTIATE_TEST_SUITE_P(Every, LineFailures, testing::Values(poll_program, keyboard_program, load_program),
                         program_name);

} // namespace
