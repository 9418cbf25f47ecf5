// plixa_banks --port end to end: the session's line stands for an adapter,
// reached through a symbolic link in the session's directory, while the
// built-in device path shows /dev/null, so that only DEVICE leads to the
// emulated device. No namespace or mount is made for DEVICE.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "emulator/device_emulator.h"
#include "harness/default_banks.h"
#include "harness/programs_for_others.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"

namespace fs = std::filesystem;

namespace {

// A shell's arguments that have it wait for a line of keys and then become
// the command, so that the test can make the link to the session's line,
// known once the session has started, before plixa_banks looks for it.
program_start when_told(const std::vector<std::string>& command)
{
    std::vector<std::string> arguments = {"-c", "read go && exec \"$@\"", "sh"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return program_start{.arguments = arguments, .other_line = "/dev/null"};
}

// The names in the session's directory.
std::set<std::string> names_in(const program_session& session)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(session.directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The lines of a file of the session's directory that name one of the calls.
std::vector<std::string> lines_naming(const program_session& session, const std::string& name,
                                      const std::vector<std::string>& calls)
{
    std::istringstream text(session.file(name));
    std::vector<std::string> found;
    for (std::string line; std::getline(text, line);) {
        for (const std::string& call : calls) {
            if (line.find(call + "(") != std::string::npos) {
                found.push_back(line);
            }
        }
    }
    return found;
}

// Runs the test as root, who alone may run programs as other users, and
// finds the test accounts, or skips the test (fails it under CI).
#define TEST_ACCOUNTS_OR_SKIP(accounts)                                                                      \
    NEEDS_ROOT("it runs plixa_banks as another user");                                                       \
    test_accounts accounts;                                                                                  \
    SKIP_OR_FAIL_UNLESS(find_test_accounts(accounts), "other users cannot be simulated here",                \
                        "it takes an account named nobody and a group dialout")

// The command that runs the rest of the words as nobody, with no group
// beyond nobody's own: an ordinary user who owns the port.
std::vector<std::string> as_nobody(const test_accounts& accounts)
{
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(accounts.uid),
            "--regid=" + std::to_string(accounts.gid), "--clear-groups", "--"};
}

TEST(PlixaBanksPort, ABackupAndARestoreThroughALinkAsTheUserMakeNoNamespaceAndAreExact)
{
    TEST_ACCOUNTS_OR_SKIP(accounts);
    const programs_for_others copies{"plixa_banks"};
    ASSERT_EQ(copies.problem(), "");
    const std::string edited = banks_text({{41, {"@BF042Q0001", "RESTORED-42", "L1 G2 @SQR"}}});
    const struct {
        std::string command;
        std::string file_before; // the file FILE holds before; empty for none
    } cases[] = {
        {"read", ""},
        {"write", edited},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        if (!c.file_before.empty()) {
            session.write_file("unit.banks", c.file_before);
        }
        const std::string link = session.directory + "/adapter";
        std::vector<std::string> command = as_nobody(accounts);
        // The leak checker of a sanitizer build cannot run under a tracer.
        command.insert(command.end(), {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-f",
                                       "-qq", "-o", session.directory + "/calls", "-e",
                                       "trace=mount,umount,umount2,unshare,setns,clone3,openat",
                                       copies.path("plixa_banks"), "--port", link, c.command, "unit.banks"});
        START_PATH_OR_SKIP(session, "/bin/sh", when_told(command));
        fs::create_symlink(session.line.slave_path, link);
        ASSERT_EQ(chown(session.directory.c_str(), accounts.uid, accounts.gid), 0);
        ASSERT_EQ(fchown(session.line.slave, accounts.uid, accounts.gid), 0) << "the adapter is the user's";
        session.type("go\n");
        ASSERT_EQ(session.wait_for_exit(30), 0) << c.command << ": " << session.errors;
        const std::string expected = c.file_before.empty() ? bank_file_text(session.device) : c.file_before;
        EXPECT_EQ(session.file("unit.banks"), expected) << c.command;
        EXPECT_EQ(bank_file_text(session.device), expected) << c.command << ": the device holds the backup";
        EXPECT_EQ(lines_naming(session, "calls", {"mount", "umount", "umount2", "unshare", "setns"}),
                  std::vector<std::string>{})
            << c.command;
        EXPECT_FALSE(lines_naming(session, "calls", {"openat"}).empty())
            << c.command << ": the record of calls holds the program's opens";
    }
}

TEST(PlixaBanksPort, AUserWhoMayNotOpenThePortIsToldWhyWithDeviceAsGiven)
{
    TEST_ACCOUNTS_OR_SKIP(accounts);
    const programs_for_others copies{"plixa_banks"};
    ASSERT_EQ(copies.problem(), "");
    program_session session;
    const std::string link = session.directory + "/adapter";
    std::vector<std::string> command = as_nobody(accounts);
    command.insert(command.end(), {copies.path("plixa_banks"), "--port", link, "read", "unit.banks"});
    START_PATH_OR_SKIP(session, "/bin/sh", when_told(command));
    fs::create_symlink(session.line.slave_path, link);
    ASSERT_EQ(chown(session.directory.c_str(), accounts.uid, accounts.gid), 0);
    ASSERT_EQ(fchown(session.line.slave, 0, accounts.dialout), 0);
    ASSERT_EQ(fchmod(session.line.slave, 0660), 0);
    session.type("go\n");
    EXPECT_EQ(session.wait_for_exit(), 2);
    EXPECT_EQ(session.errors,
              "plixa_banks: can't open: " + link + ": " + link +
                  " belongs to the group dialout, and you (nobody) are not in it: join it with "
                  "\"sudo adduser nobody dialout\", then log in again\n");
    EXPECT_FALSE(session.file_exists("unit.banks"));
    EXPECT_EQ(session.device.received, "");
}

// The message without the link's target that the lookup names after a node
// of the machine: where the device path has no node, the program runs with
// a copy of /dev in which /dev/ptmx is the link into pts.
std::string without_link_target(std::string errors, const std::string& device)
{
    const std::string leads = " (which leads to ";
    const std::size_t at = std::string("plixa_banks: ").size() + device.size();
    if (errors.compare(at, leads.size(), leads) == 0) {
        errors.erase(at, errors.find(')', at) + 1 - at);
    }
    return errors;
}

TEST(PlixaBanksPort, ADeviceThatIsNoSerialPortIsRefusedWith2BeforeAnythingIsOpened)
{
    // The shell finds the terminal it was started on, "$t", and runs
    // plixa_banks, "$0", on DEVICE: the backup FILE is never made, and not a
    // byte reaches the device.
    PSEUDO_TERMINALS_BY_NAME_OR_AS_ROOT();
    const std::string serial = ": DEVICE must be the serial port of the device\n";
    const std::string character = ", not a serial port: DEVICE must be a character device\n";
    const struct {
        std::string device; // as given, in the shell; "DIRECTORY/" for the session's
        std::string shown;  // as the message names it; empty for the terminal's name
        std::string errors; // after "plixa_banks: " and DEVICE
    } cases[] = {
        {"DIRECTORY/old.banks", "DIRECTORY/old.banks", " is a regular file" + character},
        {"DIRECTORY/folder", "DIRECTORY/folder", " is a directory" + character},
        {"DIRECTORY/ttyUSB9", "DIRECTORY/ttyUSB9", ": No such file or directory\n"},
        {"/dev/tty", "/dev/tty", " is /dev/tty, your own terminal wherever it is opened" + serial},
        {"\"$t\"", "", " is your own terminal, the one plixa_banks was started from" + serial},
        {"/dev/ptmx", "/dev/ptmx", " is /dev/ptmx, the maker of pseudo-terminals" + serial},
        {"/dev/console", "/dev/console", " is /dev/console, the system console" + serial},
    };
    for (auto c : cases) {
        if (c.device == "/dev/console" && !fs::exists("/dev/console")) {
            if (getuid() != 0) {
                continue; // only root makes device nodes
            }
            // A container's minimal /dev has no console: its number is refused all the same.
            c.device = "$(mknod console c 5 1 && echo console)";
            c.shown = "console (which leads to DIRECTORY/console)";
        }
        program_session session;
        for (std::string* text : {&c.device, &c.shown}) {
            if (text->find("DIRECTORY") != std::string::npos) {
                text->replace(text->find("DIRECTORY"), 9, session.directory);
            }
        }
        session.write_file("old.banks", banks_text({}));
        fs::create_directory(session.directory + "/folder");
        const std::set<std::string> before = names_in(session);
        const std::string script = "t=$(tty) && exec \"$0\" --port " + c.device + " read unit.banks";
        START_PATH_OR_SKIP(session, "/bin/sh",
                           program_start{.arguments = {"-c", script, program_path("plixa_banks")},
                                         .other_line = "/dev/null"});
        EXPECT_EQ(session.wait_for_exit(), 2) << c.device << "\n" << session.errors;
        std::string shown = c.shown;
        if (shown.empty()) {
            const std::string prefix = "plixa_banks: ";
            const std::size_t end = session.errors.find(" is ");
            shown = end == std::string::npos ? "" : session.errors.substr(prefix.size(), end - prefix.size());
            EXPECT_TRUE(shown.starts_with("/dev/pts/")) << session.errors;
        }
        const std::string errors =
            shown.starts_with("/dev/") ? without_link_target(session.errors, shown) : session.errors;
        EXPECT_EQ(errors, "plixa_banks: " + shown + c.errors) << c.device;
        std::set<std::string> after = names_in(session);
        after.erase("console");
        EXPECT_EQ(after, before) << c.device << ": FILE is never made";
        EXPECT_EQ(session.device.received, "") << c.device;
    }
}

TEST(PlixaBanksPort, DeviceIsOneWordOfTheLineCommandAndEveryMessageNamesItAsGiven)
{
    // A name that a shell would split, expand or run as commands of its
    // own, were it not kept as one word.
    PSEUDO_TERMINALS_BY_NAME_OR_AS_ROOT();
    const std::string name = "line 'one' \"two\" $HOME `touch ran1`; touch ran2 $(touch ran3)\n& | end";
    const struct {
        std::string what;
        bool locked; // another program holds the line
        bool silent; // the device answers nothing: a bound of 1 s, else 5
        int status;
        std::string errors; // "NAME" stands for DEVICE as given
    } cases[] = {
        {"a backup", false, false, 0, ""},
        {"a line that another program holds", true, false, 2, "plixa_banks: device busy: NAME\n"},
        {"a silent device", false, true, 2,
         "plixa_banks: no answer within 1 s: NAME\nplixa_banks: unit.banks: left as it was: 0 of 200 banks "
         "had arrived\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.device.faults.silent = c.silent;
        const std::string link = session.directory + "/" + name;
        START_PATH_OR_SKIP(session, "/bin/sh",
                           when_told({program_path("plixa_banks"), "read", "--port", link, "--timeout",
                                      c.silent ? "1" : "5", "unit.banks"}));
        fs::create_symlink(session.line.slave_path, link);
        if (c.locked) {
            ASSERT_EQ(flock(session.line.slave, LOCK_EX | LOCK_NB), 0);
        }
        session.type("go\n");
        EXPECT_EQ(session.wait_for_exit(30), c.status) << c.what << ": " << session.errors;
        std::string errors = c.errors;
        if (errors.find("NAME") != std::string::npos) {
            errors.replace(errors.find("NAME"), 4, link);
        }
        EXPECT_EQ(session.errors, errors) << c.what;
        EXPECT_EQ(session.file_exists("unit.banks"), c.status == 0) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(session.file("unit.banks"), bank_file_text(session.device)) << c.what;
        }
        for (const char* ran : {"ran1", "ran2", "ran3"}) {
            EXPECT_FALSE(session.file_exists(ran)) << c.what << ": no part of DEVICE ran as a command";
        }
    }
}

TEST(PlixaBanksPort, ACommandThatDoesNotReachTheDeviceRefusesThePortWith2)
{
    const std::string refused = " does not reach the device: --port is for verify, read and write\n"
                                "Try 'plixa_banks --help' for more information.\n";
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "/dev/null", "check", "old.banks"},
        {"check", "--port", "/dev/null", "old.banks"},
        {"--port=/dev/null", "show", "old.banks"},
        {"diff", "old.banks", "old.banks", "--port", "/dev/null"},
    };
    for (const auto& arguments : cases) {
        program_session session;
        session.write_file("old.banks", banks_text({}));
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = arguments});
        EXPECT_EQ(session.wait_for_exit(), 2) << arguments.front();
        const std::string& command = arguments[0] == "--port"         ? arguments[2]
                                     : arguments[0].starts_with("--") ? arguments[1]
                                                                      : arguments[0];
        EXPECT_EQ(session.errors, "plixa_banks: " + command + refused);
        EXPECT_EQ(session.screen, "") << command;
    }
}

} // namespace
