// plixa_load on a device behind a network serial server, on loopback: the
// emulated device drives the session's line, which the real ser2net serves
// with the README's configuration on 127.0.0.1 and a port the test picks;
// the real socat, run as the README runs it, makes the pseudo-terminal
// that plixa_port gives plixa_load. The session shows /dev/null at the
// device path, so that only plixa_port's namespace puts socat's terminal
// there.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/upload_cases.h"
#include "emulator/device_emulator.h"
#include "emulator/emulator_line.h"
#include "harness/plixa_load_screens.h"
#include "harness/readme_blocks.h"
#include "harness/session_checks.h"
#include "harness/side_process.h"
#include "harness/start_or_skip.h"
#include "harness/temporary_directory.h"
#include "protocol/device_path.h"

namespace fs = std::filesystem;

namespace {

const char readme_section[] = "A device on another machine";

// The path of a program that may live in a system folder a user's PATH
// leaves out; empty when it is nowhere.
std::string installed_program(const std::string& name)
{
    if (on_path(name)) {
        return name;
    }
    for (const char* folder : {"/usr/sbin/", "/sbin/"}) {
        if (access((folder + name).c_str(), X_OK) == 0) {
            return folder + name;
        }
    }
    return {};
}

// A TCP port on 127.0.0.1 that nothing listens on now; 0 when none is found.
int unused_loopback_port()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(probe);
    return port;
}

// Whether this process listens on 127.0.0.1:port: a listening socket of
// /proc/net/tcp at that address whose inode is among the process's open
// descriptors.
bool listens_on(pid_t process, int port)
{
    char address[32];
    std::snprintf(address, sizeof address, "0100007F:%04X", port);
    std::istringstream table(file_text("/proc/net/tcp"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, user, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> user >> timeout >>
            inode;
        if (local != address || state != "0A") {
            continue;
        }
        std::error_code error;
        const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
        for (const auto& entry : fs::directory_iterator(descriptors, error)) {
            if (fs::read_symlink(entry.path(), error).string() == "socket:[" + inode + "]") {
                return true;
            }
        }
    }
    return false;
}

// Until the condition holds, for at most the seconds; whether it held.
template <typename condition_type>
bool within(double seconds, condition_type condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The server and its client for one session, and the link that socat makes.
struct network_line {
    side_process server;
    side_process client;
    std::string folder;
    std::string link;
    int port = 0;

    network_line() = default;
    network_line(const network_line&) = delete;
    network_line& operator=(const network_line&) = delete;
    ~network_line()
    {
        client.stop(SIGTERM);
        server.stop(SIGTERM);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// Starts ser2net with the README's configuration, the device's node and the
// port put in for the README's, on the session's line; false with the
// reason when it does not come to listen. The test's own runs leave the
// machine's UUCP lock files alone (-u).
bool start_server(network_line& network, const program_session& session, std::string& reason)
{
    const std::vector<std::string> blocks = readme_code_blocks(readme_section);
    if (blocks.size() < 2) {
        reason = "the README shows no ser2net configuration and socat command";
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        network.port = unused_loopback_port();
        const std::string configuration =
            replaced(replaced(blocks[0], "/dev/ttyUSB0", session.line.slave_path), "4001",
                     std::to_string(network.port));
        const std::string file = network.folder + "/ser2net.yaml";
        std::ofstream(file) << configuration;
        if (!start_side_process(
                network.server,
                {installed_program("ser2net"), "-n", "-u", "-c", file, "-P", network.folder + "/ser2net.pid"},
                network.folder + "/ser2net.log")) {
            reason = "ser2net could not be started";
            return false;
        }
        if (within(5, [&] {
                return listens_on(network.server.pid, network.port) || !network.server.running();
            })) {
            if (network.server.running()) {
                return true;
            }
        }
        network.server.stop(SIGTERM); // the port was taken meanwhile: another one
    }
    reason = "ser2net never listened: " + file_text(network.folder + "/ser2net.log");
    return false;
}

// Starts socat as the README's command runs it, towards the server's port,
// and waits for its link to the pseudo-terminal.
bool start_client(network_line& network, std::string& reason)
{
    std::string command;
    std::istringstream lines(readme_code_blocks(readme_section)[1]);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("socat ")) {
            command = line;
        }
    }
    if (!command.ends_with(" &")) {
        reason = "the README runs no socat in the background";
        return false;
    }
    command = replaced(command.substr(0, command.size() - 2), "\"$HOME\"/plixa-line", network.link);
    command = replaced(command, "4001", std::to_string(network.port));
    if (!start_side_process(network.client, {"/bin/sh", "-c", "exec " + command},
                            network.folder + "/socat.log")) {
        reason = "socat could not be started";
        return false;
    }
    if (!within(5, [&] { return fs::exists(network.link) || !network.client.running(); }) ||
        !network.client.running()) {
        reason = "socat made no link: " + file_text(network.folder + "/socat.log");
        return false;
    }
    return true;
}

// Starts plixa_port with plixa_load on the link that socat makes, served by
// ser2net on the session's line, paced as the device's serial line. The
// shell that comes first waits for a line of keys, so that the server and
// its client, which need the session's line, start before plixa_port looks
// for the link.
#define START_THROUGH_SER2NET(session, network)                                                              \
    do {                                                                                                     \
        const std::string server = installed_program("ser2net");                                             \
        const std::string client = installed_program("socat");                                               \
        SKIP_OR_FAIL_UNLESS(!server.empty() && !client.empty(), "ser2net and socat are needed",              \
                            "install them with tests/install-test-tools ser2net socat");                     \
        PSEUDO_TERMINALS_BY_NAME_OR_AS_ROOT();                                                               \
        (network).folder = make_temporary_directory("ser2net");                                              \
        ASSERT_FALSE((network).folder.empty());                                                              \
        (network).link = (network).folder + "/plixa-line";                                                   \
        (session).pace.paced = true;                                                                         \
        START_PATH_OR_SKIP(                                                                                  \
            session, "/bin/sh",                                                                              \
            program_start{.arguments = {"-c", "read go && exec \"$@\"", "sh", program_path("plixa_port"),    \
                                        (network).link, program_path("plixa_load")},                         \
                          .other_line = "/dev/null"});                                                       \
        std::string reason_;                                                                                 \
        ASSERT_TRUE(start_server(network, session, reason_)) << reason_;                                     \
        ASSERT_TRUE(start_client(network, reason_)) << reason_;                                              \
        (session).type("go\n");                                                                              \
        ASSERT_TRUE(at_menu(session));                                                                       \
    } while (false)

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Ser2net, TheLinkTestAndADownloadGoThroughTheServerAndTheBackupIsExact)
{
    program_session session;
    network_line network;
    fill_default_banks(session.device);
    session.device.banks[41].lines = {"@BF042Q0142", "NETWORK", "SERVED BANK"};
    START_THROUGH_SER2NET(session, network);

    session.type("T");
    ASSERT_TRUE(session.wait_for_screen("PLIXA READY\n")) << session.screen << session.errors;
    EXPECT_EQ(session.device.received, "XX\r");
    session.serve_for(0.2);

    const long sent_before = session.line.bytes_sent;
    const long received_before = session.line.bytes_received;
    const auto start = std::chrono::steady_clock::now();
    session.type("D");
    ASSERT_EQ(session.wait_for_exit(30), 0) << session.screen << session.errors;
    const double took = seconds_since(start);
    EXPECT_TRUE(session.screen.ends_with("\nDownload Complete" + closing)) << session.screen;
    EXPECT_EQ(session.file("plixa_memorybank"), bank_file_text(session.device));
    EXPECT_EQ(session.device.received.size(), 3u + 4400u) << "every request reached the device";

    // The download's time against the wire time of its busier direction.
    const long from_device = session.line.bytes_sent - sent_before;
    const long to_device = session.line.bytes_received - received_before;
    const double wire_time = double(std::max(from_device, to_device)) / emulated_bytes_per_second;
    std::cout << "download through ser2net: " << took << " s, wire-time limit " << wire_time << " s, ratio "
              << took / wire_time << "\n";
    RecordProperty("download_seconds", std::to_string(took));
    RecordProperty("wire_time_seconds", std::to_string(wire_time));
}

TEST(Ser2net, AnUploadReachesTheDeviceByteForByte)
{
    program_session session;
    network_line network;
    START_THROUGH_SER2NET(session, network);
    const std::vector<plain_record> records = records_filling(200, 8192);
    session.write_file("plixa_memorybank", file_of(records));
    session.type("U");
    ASSERT_EQ(session.wait_for_exit(30), 0) << session.screen << session.errors;
    EXPECT_TRUE(session.screen.ends_with("\n\nUpload Complete\n\nEnd Program Called\n\n")) << session.screen;
    // Upload Complete on a pseudo-terminal means handed to the link: the
    // last bytes may still be on their way to the device.
    const std::string wire = wire_of(records);
    session.wait_until([&] { return session.device.received.size() >= wire.size(); }, 10);
    session.serve_for(0.2);
    EXPECT_EQ(session.device.received, wire);
    EXPECT_EQ(session.device.banks_written, 200);
    EXPECT_EQ(session.device.banks[199].lines[2], records[199].third);
}

TEST(Ser2net, AServerKilledMidDownloadEndsTheProgramWithItsLineMessageAndTheBackupStays)
{
    program_session session;
    network_line network;
    fill_default_banks(session.device);
    START_THROUGH_SER2NET(session, network);
    const std::string earlier = "001 @BF001Q0000 EARLIER BACKUP\n";
    session.write_file("plixa_memorybank", earlier);

    session.type("D");
    ASSERT_TRUE(session.wait_until([&] { return session.device.received.size() >= 1000; }, 10));
    network.server.stop(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(session.wait_for_exit(15), 1) << session.screen << session.errors;
    EXPECT_LT(seconds_since(killed), 10) << "the program ends soon after the server";
    const std::string device = serial_device_path;
    const bool line_message = session.screen.ends_with("\nERROR: can't read: " + device + " \n") ||
                              session.screen.ends_with("\nERROR: can't write: " + device + " \n");
    EXPECT_TRUE(line_message) << hex(session.screen);
    EXPECT_LT(session.device.banks_read, 200);
    EXPECT_EQ(session.file("plixa_memorybank"), earlier) << "the earlier backup stays as it was";
}

TEST(Ser2net, ADeviceThatTakesNoBytesStopsTheServerNotTheProgram)
{
    // CTS held low at the server's port: ser2net cannot write to the device,
    // and the program's bytes wait in the link instead of on its own line.
    program_session session;
    network_line network;
    fill_default_banks(session.device);
    START_THROUGH_SER2NET(session, network);
    session.stall_line(true);
    session.type("D");
    session.serve_for(6.5);
    EXPECT_FALSE(session.exited()) << session.screen << session.errors;
    EXPECT_EQ(session.screen.find("can't write"), std::string::npos) << session.screen;
    EXPECT_EQ(session.device.received, "") << "nothing reached the device";
    session.stall_line(false);
    ASSERT_EQ(session.wait_for_exit(30), 0)
        << "the download goes on once the device takes bytes: " << session.screen << session.errors;
    EXPECT_EQ(session.file("plixa_memorybank"), bank_file_text(session.device));
}

} // namespace
