// The programs on four USB serial adapters under the distribution's own Linux
// kernel, in a small virtual machine: QEMU emulates FTDI adapters on an xHCI
// controller, the guest's own usbcore, xhci and ftdi_sio drivers serve them,
// and each adapter's line is served on the host by a device model with banks
// of its own. plixa_port lists the adapters as sysfs has them and runs
// plixa_load on one of them, byte for byte, and on all four at once.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/plixa_load_screens.h"
#include "harness/session_checks.h"
#include "protocol/device_path.h"
#include "real_uart/guest_cases.h"
#include "real_uart/guest_machine.h"

namespace {

using namespace std::string_literals;
using stage_clock = std::chrono::steady_clock;

constexpr int adapter_count = 4;
const std::string banner = "\nBeginning Download from Plixa\n";
const std::string upload_completion = "\n\nUpload Complete\n\nEnd Program Called\n\n";

// Boots a guest with four adapters, each with banks of its own, and waits
// until the guest has a node for each; or skips the test saying why (fails
// it under CI, which must run the stage).
#define BOOT_WITH_ADAPTERS_OR_SKIP(guest)                                                                    \
    do {                                                                                                     \
        const std::string missing_ = guest_usb_requirements_missing();                                       \
        if (!missing_.empty()) {                                                                             \
            if (std::getenv("CI") != nullptr) {                                                              \
                FAIL() << "the USB stage cannot run: " << missing_;                                          \
            }                                                                                                \
            GTEST_SKIP() << "the USB stage cannot run: " << missing_;                                        \
        }                                                                                                    \
        add_adapters(guest);                                                                                 \
        std::string reason_;                                                                                 \
        ASSERT_TRUE(guest_boot(guest, line_wiring::socket, reason_)) << reason_;                             \
        ASSERT_TRUE(adapters_found(guest)) << (guest).screen;                                                \
    } while (false)

// The USB serial number of adapter n, as QEMU is told it.
std::string adapter_serial(int n)
{
    return "PLX" + std::to_string(1000 + n);
}

// Four adapters, each device's banks told apart by its serial number as the
// second line of every tenth bank.
void add_adapters(guest_machine& guest)
{
    guest.adapters.resize(adapter_count);
    for (int n = 0; n < adapter_count; ++n) {
        guest_adapter& adapter = guest.adapters[static_cast<std::size_t>(n)];
        adapter.serial = adapter_serial(n);
        fill_default_banks(adapter.device);
        for (int index = n; index < emulated_bank_count; index += 10) {
            adapter.device.banks[static_cast<std::size_t>(index)].lines[1] = adapter.serial;
        }
    }
}

// Until the guest's ftdi_sio has a tty for every adapter, within seconds.
bool adapters_found(guest_machine& guest)
{
    std::string output;
    const std::string last = "/dev/ttyUSB" + std::to_string(adapter_count - 1);
    return guest_run(guest,
                     "for i in $(seq 300); do [ -c " + last + " ] && break; sleep 0.1; done; [ -c " + last +
                         " ]",
                     output, 40) == 0;
}

// The USB serial number of the adapter behind a guest's node, from sysfs:
// the tty's device is the adapter's port, on its interface, on the adapter.
std::string serial_behind(guest_machine& guest, const std::string& node)
{
    std::string serial;
    guest_run(guest, "cat /sys/class/tty/" + node + "/device/../../serial", serial);
    serial.erase(serial.find_last_not_of("\r\n") + 1);
    return serial;
}

// The mark of a node in plixa_port's list: whether the build's device path
// is the node.
std::string mark(const std::string& node)
{
    return node == serial_device_path ? "* " : "  ";
}

// The adapter whose serial number is given; nullptr for none.
guest_adapter* adapter_with_serial(guest_machine& guest, const std::string& serial)
{
    for (guest_adapter& adapter : guest.adapters) {
        if (adapter.serial == serial) {
            return &adapter;
        }
    }
    return nullptr;
}

// What every device has received so far, one after another.
std::string received_by_all(const guest_machine& guest)
{
    std::string all;
    for (const guest_adapter& adapter : guest.adapters) {
        all += adapter.serial + ": " + hex(adapter.device.received) + "\n";
    }
    return all;
}

void clear_received(guest_machine& guest)
{
    for (guest_adapter& adapter : guest.adapters) {
        adapter.device.received.clear();
    }
}

// Serves the lines until the adapter's device has count bytes, for at most
// a few seconds: the last bytes of an upload may still be on their way
// through the adapter when the program ends.
void serve_until_received(guest_machine& guest, const guest_adapter& adapter, std::size_t count)
{
    const auto deadline = stage_clock::now() + std::chrono::seconds(5);
    while (adapter.device.received.size() < count && stage_clock::now() < deadline) {
        guest_serve_for(guest, 0.02);
    }
}

// A guest command line that runs a download on every adapter at once, each
// in a folder of its own, /work/N for ttyUSBN, its D from a pipe, its screen,
// errors and exit status in files there; it ends when all have ended.
std::string four_downloads()
{
    std::string downloads;
    for (int n = 0; n < adapter_count; ++n) {
        const std::string folder = "/work/" + std::to_string(n);
        downloads += "mkdir -p " + folder + "; (cd " + folder + " && printf D | plixa_port /dev/ttyUSB" +
                     std::to_string(n) + " plixa_load >screen 2>errors; echo $? >status) & ";
    }
    return downloads + "wait";
}

// What a download in /work/N left: its exit status, screen and errors, and
// its backup and partial file where there are any.
struct download_result {
    std::string status;
    std::string screen;
    std::string errors;
    bool has_backup = false;
    std::string backup;
    bool has_partial = false;
};

download_result download_in(guest_machine& guest, int n)
{
    const std::string folder = "/work/" + std::to_string(n) + "/";
    download_result result;
    guest_run(guest, "cat " + folder + "status", result.status);
    guest_run(guest, "cat " + folder + "errors", result.errors);
    guest_file(guest, folder + "screen", result.screen);
    std::string ignored;
    result.has_backup = guest_run(guest, "[ -f " + folder + "plixa_memorybank ]", ignored) == 0;
    if (result.has_backup) {
        guest_file(guest, folder + "plixa_memorybank", result.backup);
    }
    result.has_partial = guest_run(guest, "[ -f " + folder + "plixa_memorybank.partial ]", ignored) == 0;
    return result;
}

double seconds_since(stage_clock::time_point start)
{
    return std::chrono::duration<double>(stage_clock::now() - start).count();
}

TEST(UsbSerial, PlixaPortListsTheAdaptersAndPlixaLoadTransfersEveryByteOnOne)
{
    guest_machine guest;
    guest_on powered{guest};
    BOOT_WITH_ADAPTERS_OR_SKIP(guest);
    std::string screen;

    // The list: the four adapters first, by node number, each with its
    // driver, its USB ids, maker and product as QEMU's FTDI adapter gives
    // them, and the serial number of the adapter that sysfs puts behind it;
    // the guest's two 16550A ports after them.
    ASSERT_EQ(guest_run(guest, "plixa_port --list", screen), 0) << screen;
    std::printf("USB stage: plixa_port --list in the guest:\n%s", screen.c_str());
    std::string adapter_rows = "  PORT          DRIVER    USB ID     MAKER  PRODUCT          SERIAL\n";
    for (int n = 0; n < adapter_count; ++n) {
        const std::string node = "ttyUSB" + std::to_string(n);
        const std::string serial = serial_behind(guest, node);
        EXPECT_NE(adapter_with_serial(guest, serial), nullptr) << node << " is behind " << serial;
        adapter_rows += mark("/dev/" + node) + "/dev/" + node +
                        "  ftdi_sio  0403:6001  QEMU   QEMU USB SERIAL  " + serial + "\n";
    }
    adapter_rows +=
        mark("/dev/ttyS0") + "/dev/ttyS0    serial\n" + mark("/dev/ttyS1") + "/dev/ttyS1    serial\n\n";
    EXPECT_EQ(screen.substr(0, adapter_rows.size()), adapter_rows);

    const std::string serial = serial_behind(guest, "ttyUSB0");
    guest_adapter* first = adapter_with_serial(guest, serial);
    ASSERT_NE(first, nullptr) << serial;
    const std::string load = "plixa_port /dev/ttyUSB0 plixa_load 2>/tmp/errors";

    // T: the link test answers, TAB ends the program; no other adapter has
    // had a byte.
    std::size_t from = guest_start(guest, load);
    ASSERT_TRUE(guest_wait_for(guest, menu, from, 20)) << guest.screen.substr(from);
    guest_type(guest, "T");
    ASSERT_TRUE(guest_wait_for(guest, "PLIXA READY\n", from, 10)) << guest.screen.substr(from);
    guest_type(guest, "\t");
    EXPECT_EQ(guest_finish(guest, from, screen, 10), 0);
    EXPECT_EQ(screen, menu + "PLIXA READY\n" + closing);
    EXPECT_EQ(first->device.received, "XX\r") << received_by_all(guest);
    for (const guest_adapter& adapter : guest.adapters) {
        if (&adapter != first) {
            EXPECT_EQ(adapter.device.received, "") << adapter.serial;
        }
    }

    // D: a reply line holding every byte but LF and CR, each of which the
    // backup holds as the device sent it.
    clear_received(guest);
    first->device.banks[99].lines[2] = every_byte_but("\n\r");
    from = guest_start(guest, "rm -f plixa_memorybank*; " + load);
    ASSERT_TRUE(guest_wait_for(guest, menu, from, 20)) << guest.screen.substr(from);
    const auto download_start = stage_clock::now();
    guest_type(guest, "D");
    EXPECT_EQ(guest_finish(guest, from, screen, 60), 0) << screen;
    std::printf("USB stage: a download through ttyUSB0 took %.1f s\n", seconds_since(download_start));
    EXPECT_EQ(screen, menu + banner + "\nDownload Complete" + closing);
    EXPECT_EQ(hex(first->device.received), hex(request_burst()));
    std::string backup_taken;
    ASSERT_TRUE(guest_file(guest, "plixa_memorybank", backup_taken));
    EXPECT_EQ(hex(backup_taken), hex(bank_file_text(first->device)));

    // U: the backup sets the banks it names, byte for byte.
    clear_received(guest);
    const device_emulator before_upload = first->device;
    ASSERT_TRUE(guest_write_file(guest, "plixa_memorybank", backup_file()));
    from = guest_start(guest, load);
    ASSERT_TRUE(guest_wait_for(guest, menu, from, 20)) << guest.screen.substr(from);
    guest_type(guest, "U");
    ASSERT_TRUE(guest_wait_for(guest, "Upload Complete", from, 30)) << guest.screen.substr(from);
    std::printf("USB stage: \"Upload Complete\" shown with %zu of the upload's %zu bytes at the device\n",
                first->device.received.size(), backup_wire().size());
    EXPECT_EQ(guest_finish(guest, from, screen, 10), 0) << screen;
    EXPECT_TRUE(screen.ends_with(upload_completion)) << hex(screen);
    serve_until_received(guest, *first, backup_wire().size());
    EXPECT_EQ(hex(first->device.received), hex(backup_wire()));
    std::array<emulated_bank, emulated_bank_count> expected = before_upload.banks;
    for (const backup_record& r : backup) {
        std::array<std::string, 3> stored = r.lines;
        for (std::string& line : stored) {
            std::replace(line.begin(), line.end(), '*', '@');
        }
        expected[static_cast<std::size_t>(r.index)].lines = stored;
    }
    EXPECT_TRUE(first->device.banks == expected) << "the upload set exactly the banks it names";
    for (const guest_adapter& adapter : guest.adapters) {
        if (&adapter != first) {
            EXPECT_EQ(adapter.device.received, "") << adapter.serial;
        }
    }

    std::string errors;
    guest_run(guest, "cat /tmp/errors", errors);
    EXPECT_EQ(errors, "");
}

TEST(UsbSerial, FourDownloadsAtOnceEachTakeTheirOwnDevicesBanks)
{
    guest_machine guest;
    guest_on powered{guest};
    BOOT_WITH_ADAPTERS_OR_SKIP(guest);
    std::string screen;

    const auto start = stage_clock::now();
    ASSERT_EQ(guest_run(guest, four_downloads(), screen, 120), 0) << screen;
    std::printf("USB stage: four downloads at once took %.1f s\n", seconds_since(start));

    // At once: every device had its first byte before any had its last.
    auto last_first_byte = guest.adapters[0].first_byte;
    auto first_last_byte = guest.adapters[0].last_byte;
    for (const guest_adapter& adapter : guest.adapters) {
        last_first_byte = std::max(last_first_byte, adapter.first_byte);
        first_last_byte = std::min(first_last_byte, adapter.last_byte);
    }
    EXPECT_LT(last_first_byte, first_last_byte) << "the four downloads overlap";
    std::printf("USB stage: the four downloads ran together for %.1f s\n",
                std::chrono::duration<double>(first_last_byte - last_first_byte).count());

    for (int n = 0; n < adapter_count; ++n) {
        const std::string node = "ttyUSB" + std::to_string(n);
        const guest_adapter* adapter = adapter_with_serial(guest, serial_behind(guest, node));
        ASSERT_NE(adapter, nullptr) << node;
        const download_result download = download_in(guest, n);
        EXPECT_EQ(download.status, "0\n") << node << ": " << download.screen << download.errors;
        EXPECT_EQ(download.errors, "") << node;
        EXPECT_TRUE(download.screen.ends_with(banner + "\nDownload Complete" + closing))
            << node << ": " << hex(download.screen);
        EXPECT_EQ(adapter->device.received, request_burst()) << node << " (" << adapter->serial << ")";
        ASSERT_TRUE(download.has_backup) << node;
        EXPECT_EQ(hex(download.backup), hex(bank_file_text(adapter->device)))
            << node << " (" << adapter->serial << ")";
    }
}

TEST(UsbSerial, AnAdapterPulledOutDuringADownloadFailsItsProgramAlone)
{
    guest_machine guest;
    guest_on powered{guest};
    BOOT_WITH_ADAPTERS_OR_SKIP(guest);
    std::string screen;

    // The adapter behind ttyUSB3 leaves the guest's bus when its host socket
    // closes, once its device has had half of the request burst.
    guest_adapter* pulled = adapter_with_serial(guest, serial_behind(guest, "ttyUSB3"));
    ASSERT_NE(pulled, nullptr);
    const std::size_t from = guest_start(guest, four_downloads());
    const auto deadline = stage_clock::now() + std::chrono::seconds(60);
    while (pulled->device.received.size() < request_burst().size() / 2 && stage_clock::now() < deadline) {
        guest_serve_for(guest, 0.005);
    }
    ASSERT_GE(pulled->device.received.size(), request_burst().size() / 2) << guest.screen.substr(from);
    close(pulled->line);
    pulled->line = -1;
    const auto pulled_at = stage_clock::now();
    ASSERT_EQ(guest_finish(guest, from, screen, 120), 0) << screen;
    const double seconds = seconds_since(pulled_at);
    std::printf("USB stage: the downloads ended %.1f s after an adapter was pulled out\n", seconds);
    EXPECT_LT(seconds, 30.0) << "no program waits for the adapter that left";

    for (int n = 0; n < adapter_count; ++n) {
        const std::string node = "ttyUSB" + std::to_string(n);
        const download_result download = download_in(guest, n);
        if (n == 3) {
            const std::size_t message = download.screen.rfind("ERROR");
            std::printf("USB stage: the pulled adapter's program ended with %s",
                        message == std::string::npos ? "no message\n" : download.screen.c_str() + message);
            EXPECT_EQ(download.status, "1\n") << download.screen;
            EXPECT_TRUE(
                download.screen.ends_with(banner + "\nERROR: can't write: "s + serial_device_path + " \n") ||
                download.screen.ends_with(banner + "\nERROR: can't read: "s + serial_device_path + " \n"))
                << hex(download.screen);
            EXPECT_FALSE(download.has_backup);
            continue;
        }
        const guest_adapter* adapter = adapter_with_serial(guest, serial_behind(guest, node));
        ASSERT_NE(adapter, nullptr) << node;
        EXPECT_EQ(download.status, "0\n") << node << ": " << download.screen << download.errors;
        EXPECT_TRUE(download.screen.ends_with(banner + "\nDownload Complete" + closing))
            << node << ": " << hex(download.screen);
        ASSERT_TRUE(download.has_backup) << node;
        EXPECT_EQ(hex(download.backup), hex(bank_file_text(adapter->device))) << node;
    }

    // The list no longer has the pulled adapter.
    ASSERT_EQ(guest_run(guest, "plixa_port --list", screen), 0) << screen;
    EXPECT_NE(screen.find("/dev/ttyUSB2  "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("/dev/ttyUSB3"), std::string::npos) << screen;
}

} // namespace
