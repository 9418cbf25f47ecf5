// The README's loop that backs up every adapter under /dev/serial/by-id at
// once, run as the README gives it on four emulated lines, each with banks of
// its own, through stand-in by-id links in a folder of the test. One device
// stays silent: the loop's bound ends its backup alone.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>

#include <gtest/gtest.h>

#include "harness/emulated_adapters.h"
#include "harness/readme_blocks.h"
#include "harness/side_process.h"
#include "harness/start_or_skip.h"
#include "harness/temporary_directory.h"

namespace fs = std::filesystem;

namespace {

// Four adapters, each with banks of its own; the third answers nothing, the
// fourth goes by a name that begins with '-'.
void set_up_adapters(std::vector<emulated_adapter>& adapters, std::string& error)
{
    const char* names[] = {
        "usb-FTDI_FT232R_USB_UART_A10K0001-if00-port0",
        "usb-FTDI_FT232R_USB_UART_A10K0002-if00-port0",
        "usb-FTDI_FT232R_USB_UART_A10K0003-if00-port0",
        // A name that begins with '-' is a file name all the same, never an option.
        "-usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0",
    };
    adapters.resize(4);
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        adapters[i].name = names[i];
        give_own_banks(adapters[i], static_cast<int>(i) + 1);
        adapters[i].device.faults.silent = i == 2;
    }
    open_adapter_lines(adapters, false, error);
}

TEST(ManyAdapters, TheReadmeLoopBacksUpEachAdapterAndASilentOneFailsAloneWithinItsBound)
{
    const std::vector<std::string> blocks = readme_code_blocks("Many adapters at once");
    ASSERT_FALSE(blocks.empty()) << "the README shows no loop under \"Many adapters at once\"";
    const std::string& loop = blocks[0];

    std::vector<emulated_adapter> adapters;
    std::string error;
    set_up_adapters(adapters, error);
    ASSERT_EQ(error, "");
    const std::string folder = make_temporary_directory("many-adapters");
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder + "/by-id");
    fs::create_directories(folder + "/backups");
    const std::string earlier = "001 @BF001Q0000 EARLIER BACKUP\n";
    {
        std::ofstream(folder + "/backups/" + adapters[2].name + ".banks") << earlier;
    }
    for (const emulated_adapter& adapter : adapters) {
        fs::create_symlink(adapter.line.slave_path, folder + "/by-id/" + adapter.name);
    }

    // The loop's bound, short enough to keep the test quick and long enough
    // for a download on a busy machine.
    const double limit = 6;
    side_process shell;
    const std::string bin = fs::path(program_path("plixa_banks")).parent_path();
    const char* path = std::getenv("PATH");
    ASSERT_TRUE(start_side_process(shell, {"bash", "-c", loop}, folder + "/loop.out", folder + "/backups",
                                   {"BY_ID=" + folder + "/by-id", "LIMIT=" + std::to_string(int(limit)),
                                    "PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")}));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(serve_until_ended(adapters, shell, limit + 20)) << file_text(folder + "/loop.out");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(shell.status) && WEXITSTATUS(shell.status) == 0) << file_text(folder + "/loop.out");

    // One line per adapter, the silent one's last, since the others end
    // long before its bound.
    const std::string printed = file_text(folder + "/loop.out");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end = 0; (end = printed.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(printed.substr(at, end + 1 - at));
    }
    ASSERT_EQ(lines.size(), 4u) << printed;
    EXPECT_EQ(lines[3], adapters[2].name + ": exit status 2\n") << printed;
    std::vector<std::string> completed;
    for (std::size_t i : {0, 1, 3}) {
        completed.push_back(adapters[i].name + ": exit status 0\n");
    }
    std::sort(lines.begin(), lines.begin() + 3);
    std::sort(completed.begin(), completed.end());
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 3), completed) << printed;

    EXPECT_GE(took, limit - 0.5) << "the silent device's backup ends by the loop's bound";
    EXPECT_LT(took, limit + 5) << "the silent device's backup ends by the loop's bound";
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const std::string backup = folder + "/backups/" + adapters[i].name + ".banks";
        const std::string log = file_text(folder + "/backups/" + adapters[i].name + ".log");
        if (i == 2) {
            EXPECT_EQ(file_text(backup), earlier) << "the earlier backup stays";
            EXPECT_EQ(adapters[i].device.received.size(), 4400u) << "the requests reached the silent device";
            EXPECT_NE(log.find("no answer within"), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(file_text(backup), bank_file_text(adapters[i].device))
            << adapters[i].name << ": the backup is its own device's";
        EXPECT_NE(log.find(adapters[i].name + ".banks: 200 banks read"), std::string::npos) << log;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/backups"), fs::directory_iterator{}), 8)
        << "a backup and a log for each adapter, and nothing else";
    close_adapter_lines(adapters);
    fs::remove_all(folder);
}

// With no adapter plugged in, the folder is empty or was never made: the
// loop says so and starts nothing, rather than a backup named '*'.
TEST(ManyAdapters, TheReadmeLoopSaysSoWhenThereAreNoAdapters)
{
    const std::vector<std::string> blocks = readme_code_blocks("Many adapters at once");
    ASSERT_FALSE(blocks.empty()) << "the README shows no loop under \"Many adapters at once\"";
    const std::string folder = make_temporary_directory("no-adapters");
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder + "/empty");
    fs::create_directories(folder + "/backups");
    // The programs the loop may run stand here for any program: the loop
    // must start none.
    fs::create_directories(folder + "/bin");
    for (const char* program : {"plixa_banks", "plixa_port"}) {
        std::ofstream(folder + "/bin/" + program) << "#!/bin/sh\ntouch \"$0.started\"\n";
        fs::permissions(folder + "/bin/" + program, fs::perms::owner_all);
    }
    for (const std::string& by_id : std::vector<std::string>{folder + "/empty", folder + "/missing"}) {
        side_process shell;
        // Each run's own output file, the log the loop's messages go to.
        const std::string output = folder + "/" + fs::path(by_id).filename().string() + ".out";
        ASSERT_TRUE(
            start_side_process(shell, {"bash", "-c", blocks[0]}, output, folder + "/backups",
                               {"BY_ID=" + by_id, "LIMIT=1", "PATH=" + folder + "/bin:/usr/bin:/bin"}));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (shell.running() && std::chrono::steady_clock::now() < end) {
            poll(nullptr, 0, 10);
        }
        ASSERT_FALSE(shell.running()) << by_id;
        EXPECT_TRUE(WIFEXITED(shell.status) && WEXITSTATUS(shell.status) == 0) << by_id;
        EXPECT_EQ(file_text(output), "no adapters under " + by_id + "\n");
        EXPECT_TRUE(fs::is_empty(folder + "/backups")) << by_id << ": no backup, no log";
        EXPECT_FALSE(fs::exists(folder + "/bin/plixa_banks.started")) << by_id;
        EXPECT_FALSE(fs::exists(folder + "/bin/plixa_port.started")) << by_id;
    }
    fs::remove_all(folder);
}

} // namespace
