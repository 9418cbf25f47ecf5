// Finding the serial ports of a machine in its /dev and /sys, on a made-up
// tree, and the text of plixa_port --list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/port_tree.h"
#include "plixa_port/port_list.h"
#include "unit/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

TEST(PortList, FindsThePortsThatDriversServeByKindThenNumber)
{
    scratch_directory tree;
    build_fake_tree(tree.path);
    const fs::path usb = tree.path / "sys/devices/pci0000:00/0000:00:14.0/usb1";
    fake_tty(tree.path, "ttyUSB10", usb / "1-5/1-5:1.0/ttyUSB10", "usb-serial", "pl2303");
    fake_tty(tree.path, "ttyUSB2", usb / "1-6/1-6:1.0/ttyUSB2", "usb-serial", "pl2303");
    const std::vector<serial_port> ports = find_serial_ports(tree.path.string());
    std::vector<std::string> listed;
    for (const serial_port& port : ports) {
        listed.push_back(port.path + " " + port.driver + " " + port.usb_id + " " + port.maker + "/" +
                         port.product + "/" + port.serial);
    }
    const std::vector<std::string> expected = {
        "/dev/ttyUSB0 ftdi_sio 1234:5678 Acme Serial/USB-Serial Cable/AC0001",
        "/dev/ttyUSB2 pl2303  //",
        "/dev/ttyUSB10 pl2303  //",
        "/dev/ttyACM0 cdc_acm abcd:0042 Example Labs//",
        "/dev/ttyS0 serial  //",
    };
    EXPECT_EQ(listed, expected)
        << "no ttyS1 without a UART, no ttyUSB1 without a driver, no ttyUSB7 without a tty";
}

TEST(PortList, ByIdNamesAreTheOnesThatLeadToANode)
{
    scratch_directory tree;
    build_fake_tree(tree.path);
    relative_link(tree.path / "dev/ttyS0", tree.path / "dev/serial/by-id/pci-A_UART-port0");
    const std::vector<serial_port_name> names = find_serial_port_names(tree.path.string());
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0].path, "/dev/serial/by-id/pci-A_UART-port0");
    EXPECT_EQ(names[0].target, "/dev/ttyS0");
    EXPECT_EQ(names[1].path, "/dev/serial/by-id/usb-Acme_Serial_USB-Serial_Cable_AC0001-if00-port0");
    EXPECT_EQ(names[1].target, "/dev/ttyUSB0");
}

TEST(PortList, AMachineWithoutATreeHasNoPorts)
{
    scratch_directory tree;
    EXPECT_TRUE(find_serial_ports(tree.file("nowhere")).empty());
    EXPECT_TRUE(find_serial_port_names(tree.file("nowhere")).empty());
}

TEST(PortList, TheTextMarksTheDevicePathOfTheBuildWhereverItIsListed)
{
    const std::vector<serial_port> ports = {{"/dev/ttyS0", "serial", "", "", "", ""}};
    const std::vector<serial_port_name> names = {{"/dev/serial/by-id/pci-A-port0", "/dev/ttyS0"}};
    const std::string table = "  PORT        DRIVER\n";
    const struct {
        std::string device_path;
        std::string text;
    } cases[] = {
        {"/dev/ttyS0", table +
                           "* /dev/ttyS0  serial\n\nBy id:\n  /dev/serial/by-id/pci-A-port0 -> /dev/ttyS0\n\n"
                           "* /dev/ttyS0, the device path of this build\n"},
        {"/dev/serial/by-id/pci-A-port0",
         table + "  /dev/ttyS0  serial\n\nBy id:\n* /dev/serial/by-id/pci-A-port0 -> /dev/ttyS0\n\n"
                 "* /dev/serial/by-id/pci-A-port0, the device path of this build\n"},
        {"/dev/ttyUSB0",
         table + "  /dev/ttyS0  serial\n\nBy id:\n  /dev/serial/by-id/pci-A-port0 -> /dev/ttyS0\n\n"
                 "/dev/ttyUSB0, the device path of this build, is not among them: reach a port "
                 "with\n'plixa_port PORT PROGRAM'.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serial_port_list_text(ports, names, c.device_path), c.text) << c.device_path;
    }
}

} // namespace
