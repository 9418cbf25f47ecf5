// The programs on a real 16550A UART under the distribution's own Linux
// kernel, in a small virtual machine: the device bytes that a line left to
// the driver's input processing would eat or change arrive exactly, and a
// line whose CTS is held low ends each program within seconds.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/plixa_load_screens.h"
#include "protocol/device_path.h"
#include "real_uart/guest_cases.h"
#include "real_uart/guest_machine.h"

namespace {

using namespace std::string_literals;
using stage_clock = std::chrono::steady_clock;

const std::string banner = "\nBeginning Download from Plixa\n";
const std::string cant_write = "\nERROR: can't write: "s + serial_device_path + " \n";
const std::string upload_completion = "\n\nUpload Complete\n\nEnd Program Called\n\n";
// Standard error goes to a file, shown apart from the screen.
const std::string load = "plixa_load 2>/tmp/errors";

// Boots the guest, or skips the test saying why (fails it under CI, which
// must run the stage).
#define BOOT_OR_SKIP(guest, wiring)                                                                          \
    do {                                                                                                     \
        const std::string missing_ = guest_requirements_missing();                                           \
        if (!missing_.empty()) {                                                                             \
            if (std::getenv("CI") != nullptr) {                                                              \
                FAIL() << "the real-UART stage cannot run: " << missing_;                                    \
            }                                                                                                \
            GTEST_SKIP() << "the real-UART stage cannot run: " << missing_;                                  \
        }                                                                                                    \
        std::string reason_;                                                                                 \
        ASSERT_TRUE(guest_boot(guest, wiring, reason_)) << reason_;                                          \
    } while (false)

double seconds_since(stage_clock::time_point start)
{
    return std::chrono::duration<double>(stage_clock::now() - start).count();
}

// The guest's ttyS0 as its driver lists it: type, counters, modem lines.
std::string port_listing(guest_machine& guest)
{
    std::string listing;
    guest_run(guest, "grep '^0:' /proc/tty/driver/serial", listing);
    return listing;
}

// The modem lines of the guest's ttyS0.
std::string modem_lines(guest_machine& guest)
{
    const std::string listing = port_listing(guest);
    return listing.substr(listing.rfind(' ') + 1);
}

// The bytes ttyS0's UART has transmitted since boot, as its driver counts them.
long transmitted(guest_machine& guest)
{
    const std::string listing = port_listing(guest);
    const std::size_t count = listing.find(" tx:");
    return count == std::string::npos ? -1 : std::strtol(listing.c_str() + count + 4, nullptr, 10);
}

TEST(RealUart, OnALineWithCtsAssertedEveryByteArrivesAndEveryProgramAnswers)
{
    guest_machine guest;
    guest_on powered{guest};
    BOOT_OR_SKIP(guest, line_wiring::socket);
    fill_default_banks(guest.device);
    std::string screen;

    // T: the link test answers, TAB ends the program.
    std::size_t from = guest_start(guest, load);
    ASSERT_TRUE(guest_wait_for(guest, menu, from, 20)) << guest.screen.substr(from);
    guest_type(guest, "T");
    ASSERT_TRUE(guest_wait_for(guest, "PLIXA READY\n", from, 10));
    guest_type(guest, "\t");
    EXPECT_EQ(guest_finish(guest, from, screen, 10), 0);
    EXPECT_EQ(screen, menu + "PLIXA READY\n" + closing);
    EXPECT_EQ(guest.device.received, "XX\r");

    // D: reply lines holding the bytes a line's input processing acts on. A
    // capture with CRs, which the upload could not send back, stays in the
    // partial file; either way it holds exactly what the device sent.
    const struct {
        const char* what;
        std::string line_3_of_bank_100;
        bool crlf;
        bool restorable;
    } downloads[] = {
        {"every byte but LF and CR in bank 100's line 3", every_byte_but(std::string("\n\r")), false, true},
        {"every byte but LF in bank 100's line 3", every_byte_but("\n"), false, false},
        {"CR LF line ends", "", true, false},
    };
    for (const auto& c : downloads) {
        guest.device.received.clear();
        fill_default_banks(guest.device);
        if (!c.line_3_of_bank_100.empty()) {
            guest.device.banks[99].lines[2] = c.line_3_of_bank_100;
        }
        guest.device.faults.crlf = c.crlf;
        from = guest_start(guest, "rm -f plixa_memorybank*; " + load);
        ASSERT_TRUE(guest_wait_for(guest, menu, from, 20)) << c.what;
        guest_type(guest, "D");
        EXPECT_EQ(guest_finish(guest, from, screen, 60), c.restorable ? 0 : 1) << c.what;
        const std::string ending = c.restorable
                                       ? "\nDownload Complete" + closing
                                       : "\nERROR: download not restorable: plixa_memorybank.partial \n";
        EXPECT_EQ(screen, menu + banner + ending) << c.what;
        EXPECT_EQ(guest.device.received, request_burst()) << c.what;
        device_emulator expected = guest.device;
        for (emulated_bank& bank : expected.banks) {
            for (std::string& line : bank.lines) {
                line += c.crlf ? "\r" : "";
            }
        }
        std::string backup_taken;
        ASSERT_TRUE(
            guest_file(guest, c.restorable ? "plixa_memorybank" : "plixa_memorybank.partial", backup_taken))
            << c.what;
        EXPECT_EQ(hex(backup_taken), hex(bank_file_text(expected))) << c.what;
    }
    guest.device.faults.crlf = false;

    // U: the backup sets the banks it names, byte for byte.
    fill_default_banks(guest.device);
    guest.device.received.clear();
    ASSERT_TRUE(guest_write_file(guest, "plixa_memorybank", backup_file()));
    const long transmitted_before = transmitted(guest);
    from = guest_start(guest, load);
    ASSERT_TRUE(guest_wait_for(guest, menu, from, 20));
    guest_type(guest, "U");
    ASSERT_TRUE(guest_wait_for(guest, "Upload Complete", from, 20)) << guest.screen.substr(from);
    const auto completed_at = stage_clock::now();
    EXPECT_EQ(hex(guest.device.received), hex(backup_wire())) << "the device has every byte by then";
    EXPECT_EQ(guest_finish(guest, from, screen, 10), 0);
    EXPECT_TRUE(screen.ends_with(upload_completion)) << screen;
    EXPECT_EQ(transmitted(guest) - transmitted_before, static_cast<long>(backup_wire().size()))
        << "the UART has transmitted every byte of the upload";
    for (const backup_record& r : backup) {
        std::array<std::string, 3> stored = r.lines;
        for (std::string& line : stored) {
            std::replace(line.begin(), line.end(), '*', '@');
        }
        EXPECT_EQ(guest.device.banks[static_cast<std::size_t>(r.index)].lines, stored) << r.index;
    }
    const double after_last_byte =
        std::chrono::duration<double>(completed_at - guest.last_line_byte).count() * 1000;
    std::printf("real UART: \"Upload Complete\" shown %.0f ms after the device had the last byte\n",
                after_last_byte);

    // plixa_poll and plixa_kybd each answer a key; the modem lines while a
    // program has the line open and after it ends.
    guest.device.received.clear();
    from =
        guest_start(guest, "(sleep 2; grep '^0:' /proc/tty/driver/serial >/tmp/during) & plixa_poll; wait");
    guest_type(guest, "x");
    ASSERT_TRUE(guest_wait_for(guest, "PLIXA READY\n", from, 20));
    guest_serve_for(guest, 2.5);
    guest_type(guest, "\t");
    EXPECT_EQ(guest_finish(guest, from, screen, 10), 0);
    EXPECT_EQ(screen, "PLIXA READY\n");
    EXPECT_EQ(guest.device.received, "XX\r");
    std::string during;
    guest_run(guest, "cat /tmp/during", during);
    std::printf("real UART: ttyS0 while plixa_poll runs: %s", during.c_str());
    std::printf("real UART: ttyS0 after plixa_poll ended: %s", modem_lines(guest).c_str());

    guest.device.received.clear();
    from = guest_start(guest, "plixa_kybd");
    guest_type(guest, "XX\r");
    ASSERT_TRUE(guest_wait_for(guest, "PLIXA READY\n", from, 20));
    guest_type(guest, "\t");
    EXPECT_EQ(guest_finish(guest, from, screen, 10), 0);
    EXPECT_EQ(screen, "PLIXA READY\n\nEnd Of Program Called\n\n");
    EXPECT_EQ(guest.device.received, "XX\r");

    std::string errors;
    guest_run(guest, "cat /tmp/errors", errors);
    EXPECT_EQ(errors, "");
}

TEST(RealUart, OnALineWithCtsHeldLowEveryProgramEndsWithinSeconds)
{
    guest_machine guest;
    guest_on powered{guest};
    BOOT_OR_SKIP(guest, line_wiring::pseudo_terminal);
    fill_default_banks(guest.device);
    std::string screen;

    const struct {
        const char* what;
        std::string keys;
        int status;
        std::string screen_end;
    } cases[] = {
        {"D: the burst fills the line and stops", "D", 1, banner + cant_write},
        {"T then TAB: the link test never leaves", "T\t", 0, menu + closing},
        {"U: the backup never leaves", "U", 1, cant_write},
    };
    ASSERT_TRUE(guest_write_file(guest, "plixa_memorybank", backup_file()));
    for (const auto& c : cases) {
        const long transmitted_before = transmitted(guest);
        std::size_t from = guest_start(guest, load);
        ASSERT_TRUE(guest_wait_for(guest, menu, from, 20)) << c.what;
        const auto start = stage_clock::now();
        guest_type(guest, c.keys);
        EXPECT_EQ(guest_finish(guest, from, screen, 20), c.status) << c.what << ": " << screen;
        const double seconds = seconds_since(start);
        EXPECT_GE(seconds, 4.5) << c.what << ": the line gets five seconds";
        EXPECT_LT(seconds, 12.0) << c.what;
        EXPECT_TRUE(screen.ends_with(c.screen_end)) << c.what << ": " << screen;
        EXPECT_EQ(screen.find("Upload Complete"), std::string::npos) << c.what;
        EXPECT_EQ(guest.device.received, "") << c.what;
        EXPECT_EQ(transmitted(guest), transmitted_before) << c.what << ": the UART transmitted nothing";
        std::printf("real UART, CTS low: %s: status %d after %.1f s\n", c.what, c.status, seconds);
    }

    // plixa_poll keeps the RTS/CTS setting plixa_load left on: its TAB waits
    // for the link test as long as the line would take it, then ends.
    std::size_t from = guest_start(guest, "plixa_poll");
    guest_serve_for(guest, 1.5);
    const auto start = stage_clock::now();
    guest_type(guest, "x\t");
    EXPECT_EQ(guest_finish(guest, from, screen, 20), 0) << screen;
    EXPECT_LT(seconds_since(start), 12.0);
    EXPECT_EQ(screen, "");
    EXPECT_EQ(guest.device.received, "");
}

} // namespace
