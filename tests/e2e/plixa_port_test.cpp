// plixa_port end to end: the session's line stands for a USB adapter, and a
// symbolic link to it in a folder of the test for its /dev/serial/by-id
// name. The session shows /dev/null at the device path, so that only
// plixa_port's own namespace puts the line there.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "emulator/device_emulator.h"
#include "harness/command_line_cases.h"
#include "harness/plixa_load_screens.h"
#include "harness/port_tree.h"
#include "harness/programs_for_others.h"
#include "harness/same_terminal_settings.h"
#include "harness/session_checks.h"
#include "harness/side_process.h"
#include "harness/start_or_skip.h"
#include "launch/program_launch.h"
#include "protocol/device_path.h"

namespace fs = std::filesystem;

namespace {

const std::string device_path = serial_device_path;

// How plixa_port is started: its arguments, and /dev/null where
// the session would show its line.
program_start port_options(const std::vector<std::string>& arguments)
{
    return program_start{.arguments = arguments, .other_line = "/dev/null"};
}

// A shell's arguments that have it wait for a line of keys and then become
// the command.
std::vector<std::string> when_told(const std::vector<std::string>& command)
{
    std::vector<std::string> arguments = {"-c", "read go && exec \"$@\"", "sh"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

// Starts a shell that waits for a line of keys and then becomes the
// command, so that the test can set up the stand-in for the session's line,
// known once the session has started, before plixa_port looks for it.
#define START_WHEN_TOLD(session, command)                                                                    \
    START_PATH_OR_SKIP(session, "/bin/sh", port_options(when_told(command)))

// Starts plixa_port itself with these arguments.
#define START_PORT(session, ...)                                                                             \
    START_OR_SKIP(session, "plixa_port", port_options(std::vector<std::string>{__VA_ARGS__}))

// The stand-in for the adapter's by-id name in the session's directory.
std::string by_id_name(const program_session& session)
{
    return session.directory + "/by-id/usb-PLIXA_Bench_Adapter_0001-if00-port0";
}

// Makes the by-id stand-in, a symbolic link to the session's line.
void make_by_id_name(const program_session& session)
{
    fs::create_directories(session.directory + "/by-id");
    fs::create_symlink(session.line.slave_path, by_id_name(session));
}

// plixa_port running plixa_load on the session's by-id stand-in.
std::vector<std::string> port_command(const program_session& session)
{
    return {program_path("plixa_port"), by_id_name(session), program_path("plixa_load")};
}

// The menu shown and keys taken, then a download, which must complete.
void download_through(program_session& session)
{
    ASSERT_TRUE(session.wait_for_screen(menu)) << hex(session.screen) << session.errors;
    ASSERT_TRUE(session.wait_until_ready());
    session.type("D");
    ASSERT_EQ(session.wait_for_exit(30), 0) << session.screen << session.errors;
    EXPECT_TRUE(session.screen.ends_with("\nDownload Complete" + closing)) << session.screen;
}

TEST(PlixaPort, ADownloadRunsThroughASymbolicLinkToTheAdapter)
{
    PSEUDO_TERMINALS_BY_NAME_OR_AS_ROOT();
    program_session session;
    fill_default_banks(session.device);
    START_WHEN_TOLD(session, port_command(session));
    make_by_id_name(session);
    session.type("go\n");
    download_through(session);
    EXPECT_EQ(session.file("plixa_memorybank"), bank_file_text(session.device));
    EXPECT_EQ(session.device.received.size(), 4400u) << "every request reached the adapter";
    EXPECT_EQ(session.errors, "");
}

TEST(PlixaPort, ASignalForPlixaPortReachesTheProgramWhichEndsByIt)
{
    PSEUDO_TERMINALS_BY_NAME_OR_AS_ROOT();
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        program_session session;
        START_WHEN_TOLD(session, port_command(session));
        make_by_id_name(session);
        session.type("go\n");
        ASSERT_TRUE(session.wait_for_screen(menu)) << session.errors;
        ASSERT_TRUE(session.wait_until_ready());
        session.kill_program(signal_number);
        EXPECT_EQ(session.wait_for_exit(), 128 + signal_number) << signal_number << ": " << session.errors;
        EXPECT_EQ(session.ending_signal(), signal_number);
        EXPECT_TRUE(same_terminal_settings(session.terminal_settings_at_start(), session.terminal_settings()))
            << signal_number << ": the program had the terminal back as it was before it ended";
        EXPECT_EQ(session.errors, "") << signal_number;
    }
}

TEST(PlixaPort, ASecondProgramOnTheSameAdapterFindsItBusy)
{
    PSEUDO_TERMINALS_BY_NAME_OR_AS_ROOT();
    program_session first;
    START_WHEN_TOLD(first, port_command(first));
    make_by_id_name(first);
    first.type("go\n");
    ASSERT_TRUE(first.wait_for_screen(menu)) << first.errors;

    program_session second;
    START_PORT(second, by_id_name(first), program_path("plixa_load"));
    EXPECT_EQ(second.wait_for_exit(), 1);
    EXPECT_EQ(second.screen, "\nERROR: device busy: " + device_path + " \n");
    EXPECT_EQ(second.errors, "plixa_port: the port that " + program_path("plixa_load") + " calls " +
                                 device_path + " was " + by_id_name(first) + " (which leads to " +
                                 first.line.slave_path + ")\n")
        << "the program's message names its built-in path; plixa_port says which DEVICE that was";

    first.type("T");
    EXPECT_TRUE(first.wait_for_screen("PLIXA READY\n")) << "the first program still has the line";
    first.type("\t");
    EXPECT_EQ(first.wait_for_exit(), 0);
}

TEST(PlixaPort, ADeviceThatIsNoCharacterDeviceIsRefusedAndNothingRuns)
{
    const struct {
        std::string name;
        std::string message; // after "plixa_port: " and the path
    } cases[] = {
        {"banks.txt", " is a regular file, not a serial port: DEVICE must be a character device"},
        {"by-id", " is a directory, not a serial port: DEVICE must be a character device"},
        {"ttyUSB9", ": No such file or directory"},
        {"gone", " is a symbolic link to ttyUSB9, which does not exist"},
        {"to-banks",
         " (which leads to DIRECTORY/banks.txt) is a regular file, not a serial port: DEVICE must be a "
         "character device"},
    };
    for (const auto& c : cases) {
        program_session session;
        session.write_file("banks.txt", "001 @BF001Q0000 A B\n");
        fs::create_directory(session.directory + "/by-id");
        fs::create_symlink("ttyUSB9", session.directory + "/gone");
        fs::create_symlink("banks.txt", session.directory + "/to-banks");
        const std::string path = session.directory + "/" + c.name;
        START_PORT(session, path, "/bin/sh", "-c", "touch started");
        EXPECT_EQ(session.wait_for_exit(), 2) << c.name;
        std::string message = "plixa_port: " + path + c.message + "\n";
        const std::size_t directory = message.find("DIRECTORY");
        if (directory != std::string::npos) {
            message.replace(directory, 9, session.directory);
        }
        EXPECT_EQ(session.errors, message);
        EXPECT_FALSE(session.file_exists("started")) << c.name << ": PROGRAM never starts";
    }
}

// The message without the link's target that plixa_port names after a
// machine's node: where the device path has no node, the program runs with a
// copy of /dev in which /dev/ptmx is the link into pts.
std::string without_link_target(std::string errors, const std::string& device)
{
    const std::string leads = " (which leads to ";
    const std::size_t at = std::string("plixa_port: ").size() + device.size();
    if (errors.compare(at, leads.size(), leads) == 0) {
        errors.erase(at, errors.find(')', at) + 1 - at);
    }
    return errors;
}

TEST(PlixaPort, TheUsersOwnTerminalIsRefusedAndNothingRuns)
{
    // The shell finds the terminal it was started on and runs plixa_port on
    // it as DEVICE: by its name, by a second node of the same number, from a
    // process whose standard descriptors have left it (so that only the
    // controlling terminal shows it), from a new session that has no
    // controlling terminal (so that only the descriptors show it), and from
    // one that has neither, as under a sudo that gives its command a
    // pseudo-terminal of its own (so that only the process it was started
    // from shows it).
    PSEUDO_TERMINALS_BY_NAME_OR_AS_ROOT();
    const std::string own = ": DEVICE must be the serial port of the device\n";
    const std::string yours = " is your own terminal, the one plixa_port was started from" + own;
    const struct {
        std::string script; // "$0" is plixa_port, "$t" the terminal's name
        std::string device; // as the message names it; empty for the terminal's name
        std::string errors; // after "plixa_port: " and DEVICE
    } cases[] = {
        {"exec \"$0\" /dev/tty", "/dev/tty", " is /dev/tty, your own terminal wherever it is opened" + own},
        {"exec \"$0\" /dev/console", "/dev/console", " is /dev/console, the system console" + own},
        {"exec \"$0\" /dev/ptmx", "/dev/ptmx", " is /dev/ptmx, the maker of pseudo-terminals" + own},
        {"exec \"$0\" \"$t\"", "", yours},
        {"exec \"$0\" \"$t\" </dev/null >/dev/null", "", yours},
        {"exec setsid -w \"$0\" \"$t\"", "", yours},
        {"exec setsid -w \"$0\" \"$t\" </dev/null >/dev/null", "", yours},
        {"mknod twin c $(stat -L -c '%Hr %Lr' \"$t\") && exec \"$0\" twin",
         "twin (which leads to DIRECTORY/twin)", yours},
    };
    for (auto c : cases) {
        if (c.device == "/dev/console" && !fs::exists("/dev/console")) {
            // A container's minimal /dev has no console: its number is refused all the same.
            c.script = "mknod console c 5 1 && exec \"$0\" console";
            c.device = "console (which leads to DIRECTORY/console)";
        }
        if ((c.device.starts_with("twin") || c.device.starts_with("console")) && getuid() != 0) {
            continue; // only root makes device nodes
        }
        program_session session;
        const std::string script = "t=$(tty) && " + c.script + " /bin/sh -c 'touch started'";
        START_PATH_OR_SKIP(session, "/bin/sh", port_options({"-c", script, program_path("plixa_port")}));
        EXPECT_EQ(session.wait_for_exit(), 2) << c.script << "\n" << session.errors;
        std::string device = c.device;
        if (device.empty()) {
            const std::string prefix = "plixa_port: ";
            const std::size_t end = session.errors.find(" is ");
            if (!session.errors.starts_with(prefix) || end == std::string::npos) {
                ADD_FAILURE() << c.script << ": no message that names the terminal: " << session.errors;
                continue;
            }
            device = session.errors.substr(prefix.size(), end - prefix.size());
            EXPECT_TRUE(device.starts_with("/dev/pts/")) << c.script << ": " << session.errors;
        } else if (device.find("DIRECTORY") != std::string::npos) {
            device.replace(device.find("DIRECTORY"), 9, session.directory);
        }
        const std::string errors =
            c.device.starts_with("/dev/") ? without_link_target(session.errors, device) : session.errors;
        EXPECT_EQ(errors, "plixa_port: " + device + c.errors) << c.script;
        EXPECT_FALSE(session.file_exists("started")) << c.script << ": PROGRAM never starts";
    }
}

// Runs the test as root, who alone may run programs as other users, and
// finds the test accounts, or skips the test (fails it under CI).
#define TEST_ACCOUNTS_OR_SKIP(accounts)                                                                      \
    NEEDS_ROOT("it runs programs as another user, as sudo does");                                            \
    test_accounts accounts;                                                                                  \
    SKIP_OR_FAIL_UNLESS(find_test_accounts(accounts), "other users cannot be simulated here",                \
                        "it takes an account named nobody and a group dialout")

// Copies of the built programs that the test accounts can run, or a failed
// test that says why there are none.
#define COPIES_FOR_OTHERS(copies, ...)                                                                       \
    const programs_for_others copies{__VA_ARGS__};                                                           \
    ASSERT_EQ(copies.problem(), "")

// What plixa_port says to nobody about DEVICE, as it names it, whose node is
// of mode 0660 and group dialout.
std::string denied_to_nobody(const std::string& device, const std::string& node)
{
    return "plixa_port: can't open: " + device + ": " + node +
           " belongs to the group dialout, and you (nobody) are not in it: join it with \"sudo adduser "
           "nobody "
           "dialout\", then log in again\n";
}

// The environment sudo leaves for the account, as arguments of env.
std::vector<std::string> as_if_by_sudo(uid_t uid, gid_t gid)
{
    return {"/usr/bin/env", "SUDO_UID=" + std::to_string(uid), "SUDO_GID=" + std::to_string(gid),
            "SUDO_USER=nobody"};
}

// The owner of a file of the session's directory, as "uid:gid".
std::string owner_of(const program_session& session, const std::string& name)
{
    struct stat status {};
    if (stat((session.directory + "/" + name).c_str(), &status) != 0) {
        return "no " + name;
    }
    return std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid);
}

TEST(PlixaPort, UnderSudoTheProgramRunsAsTheInvokingUserAndTheFilesAreTheirs)
{
    TEST_ACCOUNTS_OR_SKIP(accounts);
    const struct {
        std::string launcher;
        std::vector<std::string> options; // "BY-ID" stands for the adapter's by-id name
        std::vector<std::string> files;   // made while it runs
    } cases[] = {
        {"plixa_port", {"BY-ID"}, {"plixa_memorybank"}},
        {"plixa_sim",
         {"--fast", "--memory", "banks", "--log", "traffic.log"},
         {"plixa_memorybank", "banks", "traffic.log"}},
    };
    const std::string user = std::to_string(accounts.uid) + ":" + std::to_string(accounts.gid);
    COPIES_FOR_OTHERS(copies, "plixa_load");
    for (const auto& c : cases) {
        program_session session;
        std::vector<std::string> command = as_if_by_sudo(accounts.uid, accounts.gid);
        command.push_back(program_path(c.launcher.c_str()));
        for (const std::string& option : c.options) {
            command.push_back(option == "BY-ID" ? by_id_name(session) : option);
        }
        command.push_back(copies.path("plixa_load"));
        fill_default_banks(session.device);
        START_WHEN_TOLD(session, command);
        make_by_id_name(session);
        ASSERT_EQ(chown(session.directory.c_str(), accounts.uid, accounts.gid), 0);
        ASSERT_EQ(fchown(session.line.slave, accounts.uid, accounts.gid), 0) << "the adapter is the user's";
        session.type("go\n");
        download_through(session);
        for (const std::string& file : c.files) {
            EXPECT_EQ(owner_of(session, file), user) << c.launcher << ": " << file;
        }
        EXPECT_EQ(session.file("plixa_memorybank"), bank_file_text(session.device)) << c.launcher;
    }
}

TEST(PlixaPort, UnderSudoAUserWhoMayNotOpenTheAdapterIsToldWhichGroupMay)
{
    TEST_ACCOUNTS_OR_SKIP(accounts);
    program_session session;
    std::vector<std::string> command = as_if_by_sudo(accounts.uid, accounts.gid);
    command.insert(command.end(),
                   {program_path("plixa_port"), by_id_name(session), "/bin/sh", "-c", "touch started"});
    START_WHEN_TOLD(session, command);
    make_by_id_name(session);
    ASSERT_EQ(chown(session.directory.c_str(), accounts.uid, accounts.gid), 0);
    ASSERT_EQ(fchown(session.line.slave, 0, accounts.dialout), 0);
    ASSERT_EQ(fchmod(session.line.slave, 0660), 0);
    session.type("go\n");
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.errors,
              denied_to_nobody(by_id_name(session) + " (which leads to " + session.line.slave_path + ")",
                               session.line.slave_path));
    EXPECT_FALSE(session.file_exists("started"));
}

TEST(PlixaPort, UnderSudoDeviceIsLookedUpWithTheUsersRights)
{
    // "locked" is root's and closed to others: whatever lies in it, the user
    // learns nothing of it, not even whether a name exists, nor through a
    // link from outside. "shared" may be searched by the user's group.
    TEST_ACCOUNTS_OR_SKIP(accounts);
    const std::string refused = ": Permission denied\n";
    const struct {
        std::string device;
        int status;
        std::string errors; // after "plixa_port: "; PATH stands for DEVICE's path
    } cases[] = {
        {"locked/node", 2, "cannot reach PATH" + refused},
        {"locked/link", 2, "cannot reach PATH" + refused},
        {"locked/missing", 2, "cannot reach PATH" + refused},
        {"into-locked", 2, "cannot reach PATH" + refused},
        {"locked", 2, "PATH is a directory, not a serial port: DEVICE must be a character device\n"},
        {"shared/node", 0, ""},
    };
    for (const auto& c : cases) {
        program_session session;
        const std::string locked = session.directory + "/locked";
        const std::string shared = session.directory + "/shared";
        ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(shared.c_str(), 0710), 0);
        ASSERT_EQ(chown(shared.c_str(), 0, accounts.gid), 0);
        for (const std::string& folder : {locked, shared}) {
            ASSERT_EQ(mknod((folder + "/node").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
                << "a node of the null device";
            ASSERT_EQ(chmod((folder + "/node").c_str(), 0666), 0);
        }
        fs::create_symlink("/dev/null", locked + "/link");
        fs::create_symlink("locked/node", session.directory + "/into-locked");
        ASSERT_EQ(chown(session.directory.c_str(), accounts.uid, accounts.gid), 0);
        const std::string path = session.directory + "/" + c.device;
        std::vector<std::string> command = as_if_by_sudo(accounts.uid, accounts.gid);
        command.insert(command.end(), {program_path("plixa_port"), path, "/bin/sh", "-c", "touch started"});
        START_PATH_OR_SKIP(session, command[0], port_options({command.begin() + 1, command.end()}));
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.device << ": " << session.errors;
        std::string errors = c.errors.empty() ? "" : "plixa_port: " + c.errors;
        if (errors.find("PATH") != std::string::npos) {
            errors.replace(errors.find("PATH"), 4, path);
        }
        EXPECT_EQ(session.errors, errors) << c.device;
        EXPECT_EQ(session.file_exists("started"), c.status == 0) << c.device;
    }
}

// The arguments of a shell that shows the tree under its first argument at
// /dev and /sys, in a mount namespace of its own, and runs plixa_port --list
// there, so that the list is read from the machine's own paths.
std::vector<std::string> list_in_tree(const std::string& root, bool json = false)
{
    std::vector<std::string> arguments = {"--mount", "--propagation", "private"};
    if (getuid() != 0) {
        arguments.push_back("--map-root-user");
    }
    arguments.insert(arguments.end(),
                     {"/bin/sh", "-c",
                      "mount --bind \"$1/sys\" /sys && mount --bind \"$1/dev\" /dev && exec \"$2\" --list" +
                          std::string(json ? " --json" : ""),
                      "sh", root, program_path("plixa_port")});
    return arguments;
}

// Starts plixa_port --list on the tree under root.
#define START_LIST(session, root)                                                                            \
    START_PATH_OR_SKIP(session, "/usr/bin/unshare", port_options(list_in_tree(root)))

TEST(PlixaPort, ListShowsThePortsThatDriversServeWithTheirDetails)
{
    program_session session;
    const std::string root = session.directory + "/tree";
    build_fake_tree(root);
    START_LIST(session, root);
    ASSERT_EQ(session.wait_for_exit(), 0) << session.errors;
    const auto mark = [](const std::string& path) { return std::string(path == device_path ? "* " : "  "); };
    const bool built_in_listed =
        device_path == "/dev/ttyS0" || device_path == "/dev/ttyUSB0" || device_path == "/dev/ttyACM0";
    EXPECT_EQ(
        session.screen,
        "  PORT          DRIVER    USB ID     MAKER         PRODUCT           SERIAL\n" +
            mark("/dev/ttyUSB0") +
            "/dev/ttyUSB0  ftdi_sio  1234:5678  Acme Serial   USB-Serial Cable  AC0001\n" +
            mark("/dev/ttyACM0") + "/dev/ttyACM0  cdc_acm   abcd:0042  Example Labs  -                 -\n" +
            mark("/dev/ttyS0") + "/dev/ttyS0    serial\n" +
            "\n"
            "By id:\n"
            "  /dev/serial/by-id/usb-Acme_Serial_USB-Serial_Cable_AC0001-if00-port0 -> /dev/ttyUSB0\n"
            "\n" +
            (built_in_listed ? "* " + device_path + ", the device path of this build\n"
                             : device_path + ", the device path of this build, is not among them: reach "
                                             "a port with\n'plixa_port PORT PROGRAM'.\n"));
    EXPECT_EQ(session.errors, "");
}

TEST(PlixaPort, ListOfASmallerMachine)
{
    const std::string not_among = device_path + ", the device path of this build, is not among them: reach a "
                                                "port with\n'plixa_port PORT PROGRAM'.\n";
    const struct {
        bool with_uart;
        std::string screen;
    } cases[] = {
        {false, "No serial ports found.\n\n" + not_among},
        {true,
         (device_path == "/dev/ttyS0"
              ? "  PORT        DRIVER\n* /dev/ttyS0  serial\n\n* /dev/ttyS0, the device path of this build\n"
              : "  PORT        DRIVER\n  /dev/ttyS0  serial\n\n" + not_among)},
    };
    for (const auto& c : cases) {
        program_session session;
        const fs::path root = session.directory + "/small";
        fs::create_directories(root / "dev");
        fs::create_directories(root / "sys/class/tty");
        if (c.with_uart) {
            fake_tty(root, "ttyS0", root / "sys/devices/pnp0/00:01", "pnp", "serial");
        }
        START_LIST(session, root.string());
        ASSERT_EQ(session.wait_for_exit(), 0) << session.errors;
        EXPECT_EQ(session.screen, c.screen) << "a table without USB columns where no port is on USB";
    }
}

TEST(PlixaPort, ListOfAHostileTreeShowsItsNamesVisiblyAndIgnoresAnyOtherRoot)
{
    // The maker holds a terminal's title sequence, the serial is a FIFO that
    // no one writes, and PLIXA_PORT_ROOT names a tree with another adapter.
    program_session session;
    const std::string root = session.directory + "/tree";
    build_fake_tree(root);
    tree_file(fake_adapter(root) / "manufacturer", "Acme\x1b]0;owned\x07\n");
    fs::remove(fake_adapter(root) / "serial");
    ASSERT_EQ(mkfifo((fake_adapter(root) / "serial").c_str(), 0644), 0);
    const std::string other_root = session.directory + "/other";
    fs::create_directories(other_root + "/dev");
    fake_tty(other_root, "ttyUSB3", other_root + "/sys/devices/usb9/9-1/9-1:1.0/ttyUSB3", "usb-serial",
             "pl2303");
    std::vector<std::string> command = {"PLIXA_PORT_ROOT=" + other_root, "/usr/bin/unshare"};
    const std::vector<std::string> listing = list_in_tree(root);
    command.insert(command.end(), listing.begin(), listing.end());
    START_PATH_OR_SKIP(session, "/usr/bin/env", port_options(command));
    ASSERT_EQ(session.wait_for_exit(), 0) << session.screen << session.errors;
    const std::string screen = session.screen;
    EXPECT_NE(screen.find("/dev/ttyUSB0  ftdi_sio  1234:5678  Acme\\x1B]0;owned\\x07  USB-Serial Cable  -\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << "no escape byte reaches the terminal";
    EXPECT_EQ(screen.find("ttyUSB3"), std::string::npos) << "PLIXA_PORT_ROOT is not honoured";
    EXPECT_EQ(session.errors, "");
}

// --list --json on a tree whose adapter names hold control bytes: the
// document parses, each port comes in the table's order with the same
// fields, and python3 turns each string back into the bytes /sys holds.
TEST(PlixaPort, ListAsJsonParsesAndKeepsEveryByteOfTheNames)
{
    program_session text;
    program_session json;
    for (program_session* session : {&text, &json}) {
        build_fake_tree(session->directory + "/tree");
        tree_file(fake_adapter(session->directory + "/tree") / "manufacturer",
                  "Acme\x1b]0;owned\x07\xc3\xa9\n");
    }
    START_LIST(text, text.directory + "/tree");
    ASSERT_EQ(text.wait_for_exit(), 0) << text.errors;
    START_PATH_OR_SKIP(json, "/usr/bin/unshare", port_options(list_in_tree(json.directory + "/tree", true)));
    ASSERT_EQ(json.wait_for_exit(), 0) << json.errors;
    EXPECT_EQ(json.screen.find('\x1b'), std::string::npos) << "no escape byte reaches the terminal";
    json.write_file("list.json", json.screen);
    const char* script = R"(
import json, sys
def raw(text):
    return b''.join(bytes([ord(c)]) if ord(c) < 256 else c.encode('utf-8') for c in text)
document = json.load(open(sys.argv[1], encoding='utf-8'))
for port in document['ports']:
    fields = [port['path'], port['driver']] + [port[key] or '-' for key in ('usb_id', 'maker', 'product', 'serial')]
    print('|'.join(raw(field).hex() if field == port['maker'] else field for field in fields))
print(document['device_path'], document['device_path_found'])
)";
    side_process python;
    ASSERT_TRUE(start_side_process(python, {"python3", "-c", script, json.directory + "/list.json"},
                                   json.directory + "/python.log"));
    while (python.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string maker = "41636d651b5d303b6f776e656407c3a9";
    EXPECT_EQ(file_text(json.directory + "/python.log"),
              "/dev/ttyUSB0|ftdi_sio|1234:5678|" + maker +
                  "|USB-Serial Cable|AC0001\n"
                  "/dev/ttyACM0|cdc_acm|abcd:0042|4578616d706c65204c616273|-|-\n"
                  "/dev/ttyS0|serial|-|-|-|-\n" +
                  device_path + (text.screen.find("* ") != std::string::npos ? " True\n" : " False\n"));
    EXPECT_NE(text.screen.find("/dev/ttyUSB0  ftdi_sio  1234:5678  Acme\\x1B]0;owned\\x07\\xC3\\xA9"),
              std::string::npos)
        << text.screen;
}

TEST(PlixaPort, HelpVersionAndABadCommandLine)
{
    const command_line_case cases[] = {
        {{"--help"}, 0, "Usage: plixa_port DEVICE PROGRAM [ARGUMENT]...\n", ""},
        {{"-h", "--bogus"}, 0, "Usage: plixa_port DEVICE PROGRAM [ARGUMENT]...\n", ""},
        {{"--version"}, 0, "plixa_port (PLIXA serial utilities) ", ""},
        {{}, 2, "", bad_command_line("plixa_port", "no DEVICE given")},
        {{"/dev/null"}, 2, "", bad_command_line("plixa_port", "no PROGRAM to run on /dev/null")},
        {{"--baud", "9600", "/dev/null", "plixa_load"},
         2,
         "",
         bad_command_line("plixa_port", "unknown option --baud")},
        {{"--list", "/dev/null"}, 2, "", bad_command_line("plixa_port", "--list takes no DEVICE or PROGRAM")},
        {{"--json", "/dev/null", "plixa_load"},
         2,
         "",
         bad_command_line("plixa_port", "--json goes only with --list")},
        {{"", "plixa_load"}, 2, "", bad_command_line("plixa_port", "DEVICE is empty")},
    };
    EXPECT_COMMAND_LINES("plixa_port", cases);
}

TEST(PlixaPort, WithoutANamespaceItSaysWhatIsMissingAndRunsNothing)
{
    program_session session;
    program_start options = port_options({"/dev/null", "/bin/sh", "-c", "touch started"});
    options.may_make_namespaces = false;
    START_OR_SKIP(session, "plixa_port", options);
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.errors,
              "plixa_port: cannot show /dev/null at " + device_path +
                  ": cannot make a mount namespace: Operation not permitted\n"
                  "plixa_port: it needs a private mount namespace, so that the machine's own " +
                  device_path +
                  " is never touched, and this process may not make one: it lacks the "
                  "CAP_SYS_ADMIN capability, as in a restricted container\n");
    EXPECT_FALSE(session.file_exists("started"));
}

TEST(PlixaPort, InAChrootThatSharesItsMountsItSaysSoAndRunsNothing)
{
    NEEDS_ROOT("only root may make namespaces in a chroot");
    program_session session;
    program_start options = port_options({"/dev/null", "/bin/sh", "-c", "touch started"});
    options.place = program_place::shared_chroot;
    START_OR_SKIP(session, "plixa_port", options);
    EXPECT_EQ(session.wait_for_exit(), 1);
    // The kernel says whether the mount is shared, or that it cannot tell.
    EXPECT_TRUE(
        session.errors.starts_with("plixa_port: cannot show /dev/null at " + device_path +
                                   ": cannot make the mounts private: the root directory is not a mount "
                                   "point, as in a chroot, and "))
        << session.errors;
    EXPECT_TRUE(session.errors.ends_with(
        "\nplixa_port: it needs a private mount namespace, so that the machine's own " + device_path +
        " is never touched, and in this chroot it cannot make one without changing the machine's mounts "
        "too: enter the chroot with a mount namespace of its own, as 'unshare --mount --propagation "
        "private chroot DIR', or make DIR a mount point first, as 'mount --bind DIR DIR'\n"))
        << session.errors;
    EXPECT_FALSE(session.file_exists("started"));
}

// What a machine lets its users do.
enum class user_namespaces { allowed, forbidden };

// The ends of the pipes between the test and the child that runs as nobody.
struct user_run_pipes {
    int entered[2] = {-1, -1}; // child to test: 0 once in its user namespace, else the errno
    int mapped[2] = {-1, -1};  // test to child: a byte once the users and groups are mapped
    int errors[2] = {-1, -1};  // child to test: the command's standard error
};

void close_pipe_end(int& descriptor)
{
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

// In a child: enters a fresh user namespace and says whether it could,
// waits for the test to map every user and group into it, forbids further
// user namespaces there where asked, becomes nobody and runs the command
// with standard error on the pipe.
[[noreturn]] void run_as_nobody(const std::vector<std::string>& command, user_namespaces rule,
                                user_run_pipes& pipes, uid_t uid, gid_t gid)
{
    close_pipe_end(pipes.entered[0]);
    close_pipe_end(pipes.mapped[1]);
    close_pipe_end(pipes.errors[0]);
    const int reason = unshare(CLONE_NEWUSER) == 0 ? 0 : errno;
    [[maybe_unused]] const ssize_t told = write(pipes.entered[1], &reason, sizeof reason);
    char go = 0;
    if (reason != 0 || read(pipes.mapped[0], &go, 1) != 1) {
        _exit(97);
    }
    if (rule == user_namespaces::forbidden) {
        std::ofstream("/proc/sys/user/max_user_namespaces") << "0\n";
    }
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
        _exit(99);
    }
    dup2(pipes.errors[1], 2);
    std::string error;
    execute_program(command, error);
    _exit(98);
}

// Maps every user or group of the machine into a child's user namespace as
// it is. False with errno set when it cannot.
bool write_id_map(const std::string& map)
{
    const int descriptor = open(map.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string every_id = "0 0 4294967295\n";
    const bool written = descriptor >= 0 && write(descriptor, every_id.data(), every_id.size()) ==
                                                static_cast<ssize_t>(every_id.size());
    const int reason = errno;
    if (descriptor >= 0) {
        close(descriptor);
    }
    errno = reason;
    return written;
}

// Reads a child's standard error from the pipe to its end, closes the pipe
// and waits for the child. Returns its exit status, -1 for a signal.
int collect_child(pid_t child, int error_pipe, std::string& errors)
{
    char buffer[4096];
    for (ssize_t count = 0; (count = read(error_pipe, buffer, sizeof buffer)) != 0;) {
        if (count > 0) {
            errors.append(buffer, static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(error_pipe);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child's word on its user namespace: 0 once it is in one, else the
// errno of its attempt (EPIPE when it said nothing).
int namespace_entered(int entered)
{
    int reason = 0;
    ssize_t count = 0;
    while ((count = read(entered, &reason, sizeof reason)) < 0 && errno == EINTR) {
    }
    return count == static_cast<ssize_t>(sizeof reason) ? reason : EPIPE;
}

// Everything the pipe brings until its writers close it.
std::string read_to_end(int descriptor)
{
    std::string text;
    char buffer[4096];
    for (ssize_t count = 0; (count = read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            break;
        }
    }
    return text;
}

// How a command run as another user went.
struct user_run {
    std::string refused; // why it could not run: no user namespace can be made here
    int status = -1;     // its exit status
    std::string errors;  // its standard error, or what went wrong in the test
};

// Runs the command as nobody, without sudo, on a machine (as it were) that
// lets users make user namespaces or not. Where this process may make no
// user namespace (in a chroot, for one), nothing runs and the run says why.
user_run run_as_user(const std::vector<std::string>& command, user_namespaces rule, uid_t uid, gid_t gid)
{
    user_run run;
    user_run_pipes pipes;
    if (pipe2(pipes.entered, O_CLOEXEC) != 0 || pipe2(pipes.mapped, O_CLOEXEC) != 0 ||
        pipe2(pipes.errors, O_CLOEXEC) != 0) {
        run.errors = "cannot make a pipe: " + std::string(std::strerror(errno));
    }
    const pid_t child = run.errors.empty() ? fork() : -1;
    if (child == 0) {
        run_as_nobody(command, rule, pipes, uid, gid);
    }
    close_pipe_end(pipes.entered[1]);
    close_pipe_end(pipes.mapped[0]);
    close_pipe_end(pipes.errors[1]);
    if (child > 0) {
        const std::string process = "/proc/" + std::to_string(child);
        if (const int reason = namespace_entered(pipes.entered[0]); reason != 0) {
            run.refused = "cannot make a user namespace: " + std::string(std::strerror(reason));
        } else if (!write_id_map(process + "/uid_map") || !write_id_map(process + "/gid_map")) {
            run.errors =
                "cannot map the users and groups into the namespace: " + std::string(std::strerror(errno));
        } else {
            [[maybe_unused]] const ssize_t told = write(pipes.mapped[1], "g", 1);
        }
        close_pipe_end(pipes.mapped[1]); // without the byte, the child ends at once
        run.errors += read_to_end(pipes.errors[0]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    for (int* descriptor : {&pipes.entered[0], &pipes.mapped[1], &pipes.errors[0]}) {
        close_pipe_end(*descriptor);
    }
    return run;
}

// Runs the command as nobody as run_as_user does, or skips the test where
// no user namespace can be made (fails it under CI).
#define RUN_AS_USER_OR_SKIP(run, ...)                                                                        \
    const user_run run = run_as_user(__VA_ARGS__);                                                           \
    SKIP_OR_FAIL_UNLESS(run.refused.empty(), "other users cannot be simulated here", run.refused)

TEST(PlixaPort, WhereUsersMayMakeNoNamespaceItSaysThatSudoIsTheWay)
{
    TEST_ACCOUNTS_OR_SKIP(accounts);
    COPIES_FOR_OTHERS(copies, "plixa_port");
    RUN_AS_USER_OR_SKIP(run, {copies.path("plixa_port"), "/dev/null", "/bin/sh", "-c", "echo ran >&2"},
                        user_namespaces::forbidden, accounts.uid, accounts.gid);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(run.errors,
              "plixa_port: cannot show /dev/null at " + device_path +
                  ": cannot make an unprivileged user namespace: No space left on device\n"
                  "plixa_port: it needs a private mount namespace, so that the machine's own " +
                  device_path +
                  " is never touched, and this machine does not let users make one (unprivileged "
                  "user namespaces are not allowed everywhere: Ubuntu's AppArmor restricts them by "
                  "default): run it with sudo, as 'sudo plixa_port ...'; the program then still runs "
                  "as you, with your own user, group and groups\n");
}

TEST(PlixaPort, AUserInANamespaceOfTheirOwnWhoMayNotOpenTheAdapterIsToldWhichGroupMay)
{
    TEST_ACCOUNTS_OR_SKIP(accounts);
    program_session holder; // for its directory
    const std::string adapter = holder.directory + "/ttyUSB0";
    ASSERT_EQ(mknod(adapter.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << "a node of the null device";
    ASSERT_EQ(chown(adapter.c_str(), 0, accounts.dialout), 0);
    ASSERT_EQ(chmod(adapter.c_str(), 0660), 0);
    ASSERT_EQ(chmod(holder.directory.c_str(), 0755), 0);
    COPIES_FOR_OTHERS(copies, "plixa_port");
    RUN_AS_USER_OR_SKIP(run, {copies.path("plixa_port"), adapter, "/bin/sh", "-c", "echo ran >&2"},
                        user_namespaces::allowed, accounts.uid, accounts.gid);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(run.errors, denied_to_nobody(adapter, adapter))
        << "the group is named as the machine names it, not as the namespace shows it";
}

// Runs the command as the account, straight from root, with standard error
// on a pipe. Returns its exit status and standard error.
int run_directly_as(const std::vector<std::string>& command, uid_t uid, gid_t gid, std::string& errors)
{
    int error_pipe[2];
    if (pipe2(error_pipe, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
            _exit(99);
        }
        dup2(error_pipe[1], 2);
        std::string error;
        execute_program(command, error);
        _exit(98);
    }
    close(error_pipe[1]);
    const int status = collect_child(child, error_pipe[0], errors);
    // A set-ID process may not be inspected: in a sanitizer build the leak
    // checker says so at its end, in lines of its own, which read
    // "==PID==..." and are no words of the program's.
    for (std::size_t at = errors.find("\n=="); at != std::string::npos; at = errors.find("\n==", at)) {
        errors.erase(at + 1, errors.find('\n', at + 1) - at);
    }
    return status;
}

TEST(PlixaPort, ASetIdCopyOfTheLaunchersRefusesToRunAndSaysToUseSudo)
{
    // A copy installed set-user-ID or set-group-ID root would run PROGRAM,
    // and open any file, with root's rights for whoever runs it.
    TEST_ACCOUNTS_OR_SKIP(accounts);
    const struct {
        std::string launcher;
        mode_t mode;
        std::vector<std::string> arguments; // before PROGRAM
        std::string errors;                 // after the launcher's name
    } cases[] = {
        {"plixa_port", 04755, {"/dev/null"}, "its effective user (0) is not its real user (UID)"},
        {"plixa_port", 02755, {"/dev/null"}, "its effective group (0) is not its real group (GID)"},
        {"plixa_sim", 04755, {"--fast"}, "its effective user (0) is not its real user (UID)"},
        {"plixa_sim", 02755, {"--fast"}, "its effective group (0) is not its real group (GID)"},
    };
    for (const auto& c : cases) {
        program_session holder; // for its directory, which the copy goes into
        ASSERT_EQ(chmod(holder.directory.c_str(), 0755), 0);
        const std::string copy = holder.directory + "/" + c.launcher;
        fs::copy_file(program_path(c.launcher.c_str()), copy);
        ASSERT_EQ(chown(copy.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(copy.c_str(), c.mode), 0);
        std::vector<std::string> command = {copy};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        command.insert(command.end(), {"/bin/sh", "-c", "echo ran >&2"});
        std::string errors;
        const int status = run_directly_as(command, accounts.uid, accounts.gid, errors);
        std::string expected = c.launcher + ": " + c.errors + ", as when it is installed " +
                               (c.mode == 04755 ? "set-user-ID" : "set-group-ID") +
                               ": nothing was run; run it with sudo instead, as 'sudo " + c.launcher +
                               " ...'\n";
        const std::size_t id = expected.find(c.mode == 04755 ? "UID" : "GID");
        expected.replace(id, 3, std::to_string(c.mode == 04755 ? accounts.uid : accounts.gid));
        EXPECT_EQ(status, 1) << c.launcher << " " << std::oct << c.mode << ": " << errors;
        EXPECT_EQ(errors, expected) << c.launcher << " " << std::oct << c.mode;
    }
}

} // namespace
