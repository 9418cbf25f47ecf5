// Finding the serial ports of a machine in its /dev and /sys, on a made-up
// tree, and the text of plixa_port --list.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/port_tree.h"
#include "plixa_port/port_list.h"
#include "unit/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

// One port's fields on a line, for comparisons that show every field.
std::string fields(const serial_port& port)
{
    // An empty field shows as two bars side by side or a bar at the end: a UART with nothing but
    // path and driver reads "/dev/ttyS0|serial||||".
    return port.path + "|" + port.driver + "|" + port.usb_id + "|" + port.maker + "|" + port.product + "|" +
           port.serial;
}

// Keeps the order of the ports, so comparing the result with a list of lines checks order and
// fields at once.
std::vector<std::string> fields(const std::vector<serial_port>& ports)
{
    std::vector<std::string> lines;
    lines.reserve(ports.size());
    for (const serial_port& port : ports) {
        lines.push_back(fields(port));
    }
    return lines;
}

// Puts something that is no regular file where an attribute was.
enum class not_a_file { fifo, directory, dangling_link };

// Has to return void, because a failed ASSERT returns from this function with no value. The test
// that called it goes on, with the failure recorded.
void replace_attribute(const fs::path& attribute, not_a_file kind)
{
    // The old file must go first: mkfifo and create_symlink both fail on a path that exists.
    fs::remove(attribute);
    switch (kind) {
    case not_a_file::fifo:
        ASSERT_EQ(mkfifo(attribute.c_str(), 0644), 0) << attribute;
        break;
    case not_a_file::directory:
        fs::create_directory(attribute);
        break;
    case not_a_file::dangling_link:
        // A relative target is looked up from the link's own directory, where no such file is
        // expected.
        fs::create_symlink("nowhere", attribute);
        break;
    }
}

TEST(PortList, FindsThePortsThatDriversServeByKindThenNumber)
{
    scratch_directory tree;
    build_fake_tree(tree.path);
    const fs::path usb = tree.path / "sys/devices/pci0000:00/0000:00:14.0/usb1";
    // ttyUSB10 is added before ttyUSB2, and as text it would also sort before it. The expected
    // order, 0, 2, 10, comes out only if the number is compared as a number. Both new ports are
    // given no USB attributes, hence their empty fields.
    fake_tty(tree.path, "ttyUSB10", usb / "1-5/1-5:1.0/ttyUSB10", "usb-serial", "pl2303");
    fake_tty(tree.path, "ttyUSB2", usb / "1-6/1-6:1.0/ttyUSB2", "usb-serial", "pl2303");
    const std::vector<std::string> expected = {
        "/dev/ttyUSB0|ftdi_sio|1234:5678|Acme Serial|USB-Serial Cable|AC0001",
        "/dev/ttyUSB2|pl2303||||",
        "/dev/ttyUSB10|pl2303||||",
        "/dev/ttyACM0|cdc_acm|abcd:0042|Example Labs||",
        "/dev/ttyS0|serial||||",
    };
    EXPECT_EQ(fields(find_serial_ports(tree.path.string())), expected)
        << "no ttyS1 without a UART, no ttyUSB1 without a driver, no ttyUSB7 without a tty";
}

// A device of the fake sysfs on its bus, served by driver (none for an empty name).
void fake_device(const fs::path& root, const fs::path& device, const std::string& bus,
                 const std::string& driver)
{
    // The device's directory must exist before the two links are put into it.
    fs::create_directories(device);
    relative_link(root / "sys/bus" / bus, device / "subsystem");
    // Without a driver the device gets no "driver" link, which is how sysfs shows a device that
    // nothing has claimed.
    if (!driver.empty()) {
        fs::create_directories(root / "sys/bus" / bus / "drivers" / driver);
        relative_link(root / "sys/bus" / bus / "drivers" / driver, device / "driver");
    }
}

// A UART at ttyS0 on its controller: its tty's device the controller
// itself, as kernels before 6.5 link it, or through the serial core's own
// devices, a "ctrl" and a "port" on the bus serial-base, as later ones do.
void fake_uart(const fs::path& root, const fs::path& controller, const std::string& bus,
               const std::string& driver, bool through_serial_core)
{
    fake_device(root, controller, bus, driver);
    fs::path tty_device = controller;
    if (through_serial_core) {
        // The names grow from the controller's: 00:01 gives the ctrl device 00:01:0, and that
        // gives the port device 00:01:0.0, each a directory inside the one before. The tty then
        // lies two levels below the controller, and its driver has to be looked for further up.
        const fs::path ctrl = controller / (controller.filename().string() + ":0");
        tty_device = ctrl / (ctrl.filename().string() + ".0");
        fake_device(root, ctrl, "serial-base", "ctrl");
        fake_device(root, tty_device, "serial-base", "port");
    }
    const fs::path class_directory = tty_device / "tty/ttyS0";
    fs::create_directories(class_directory);
    // These links make the two steps from a port's name to its hardware: the class entry leads to
    // the tty's directory, and "device" in there leads to the tty's device.
    relative_link(tty_device, class_directory / "device");
    relative_link(class_directory, root / "sys/class/tty/ttyS0");
    tree_file(class_directory / "type", "4\n");
    // A plain empty file takes the node's place, since making a real character device needs
    // privileges a test should not require.
    tree_file(root / "dev/ttyS0", "");
}

TEST(PortList, AUartShowsItsControllersDriverWithOrWithoutTheSerialCoresDevicesBetween)
{
    // With a controller that has a driver, the expected line is the same for both layouts, so a
    // newer kernel does not change what the user sees. In the last case the way up ends at a
    // controller without a driver, and the name left to show is the serial core's own, "port".
    const struct {
        std::string controller; // under sys/devices
        std::string bus;
        std::string driver;
        bool through_serial_core;
        std::string ttys0; // the port's fields then
    } cases[] = {
        {"pnp0/00:01", "pnp", "serial", false, "/dev/ttyS0|serial||||"},
        {"pnp0/00:01", "pnp", "serial", true, "/dev/ttyS0|serial||||"},
        {"platform/serial8250", "platform", "serial8250", false, "/dev/ttyS0|serial8250||||"},
        {"platform/serial8250", "platform", "serial8250", true, "/dev/ttyS0|serial8250||||"},
        // A controller that no driver claims: the serial core still serves the port.
        {"platform/dw-apb-uart.0", "platform", "", true, "/dev/ttyS0|port||||"},
    };
    for (const auto& c : cases) {
        // A new tree for each case, because they all use the name ttyS0.
        scratch_directory root;
        fake_uart(root.path, root.path / "sys/devices" / c.controller, c.bus, c.driver,
                  c.through_serial_core);
        EXPECT_EQ(fields(find_serial_ports(root.path.string())), std::vector<std::string>{c.ttys0})
            << c.controller << (c.through_serial_core ? " through the serial core" : " directly");
    }
}

TEST(PortList, ByIdNamesAreTheOnesThatLeadToANode)
{
    scratch_directory tree;
    build_fake_tree(tree.path);
    // Adds a second name beside the adapter's. "pci-" sorts before "usb-", so it is expected first
    // although it was made last.
    relative_link(tree.path / "dev/ttyS0", tree.path / "dev/serial/by-id/pci-A_UART-port0");
    const std::vector<serial_port_name> names = find_serial_port_names(tree.path.string());
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0].path, "/dev/serial/by-id/pci-A_UART-port0");
    // The target is the node that the link resolves to, written as a path on the machine, without
    // the scratch folder in front.
    EXPECT_EQ(names[0].target, "/dev/ttyS0");
    EXPECT_EQ(names[1].path, "/dev/serial/by-id/usb-Acme_Serial_USB-Serial_Cable_AC0001-if00-port0");
    EXPECT_EQ(names[1].target, "/dev/ttyUSB0");
}

TEST(PortList, AMachineWithoutATreeHasNoPorts)
{
    // The folder itself exists, but "nowhere" inside it does not: both searches must answer with
    // an empty list and not throw.
    scratch_directory tree;
    EXPECT_TRUE(find_serial_ports(tree.file("nowhere")).empty());
    EXPECT_TRUE(find_serial_port_names(tree.file("nowhere")).empty());
}

TEST(PortList, TheTextMarksTheDevicePathOfTheBuildWhereverItIsListed)
{
    const std::vector<serial_port> ports = {{"/dev/ttyS0", "serial", "", "", "", ""}};
    const std::vector<serial_port_name> names = {{"/dev/serial/by-id/pci-A-port0", "/dev/ttyS0"}};
    // Just two columns, because none of the ports has USB fields to show. PORT is padded to the 10
    // characters of "/dev/ttyS0" plus 2 blanks, which makes 8 blanks after its 4 letters; a longer
    // path in the ports would need a new header here.
    const std::string table = "  PORT        DRIVER\n";
    // The path of the build may be a port, a by-id name or neither. The star takes the place of
    // the first of the two leading blanks, so the columns do not shift. A by-id name marks its own
    // row and not the port it leads to. When nothing matches, the closing line explains how to
    // reach a port instead.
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

TEST(PortList, AnAttributeThatIsNoRegularFileLeavesItsFieldEmptyAndNeverBlocks)
{
    // A FIFO would block the reader until a writer came; the list must go on.
    const struct {
        std::string attribute; // under the adapter's USB device, or the UART's tty
        not_a_file kind;
        std::string ttyusb0; // the adapter's fields then
    } cases[] = {
        {"serial", not_a_file::fifo, "/dev/ttyUSB0|ftdi_sio|1234:5678|Acme Serial|USB-Serial Cable|"},
        {"manufacturer", not_a_file::directory, "/dev/ttyUSB0|ftdi_sio|1234:5678||USB-Serial Cable|AC0001"},
        {"product", not_a_file::dangling_link, "/dev/ttyUSB0|ftdi_sio|1234:5678|Acme Serial||AC0001"},
        {"idProduct", not_a_file::fifo, "/dev/ttyUSB0|ftdi_sio|1234:|Acme Serial|USB-Serial Cable|AC0001"},
        {"TYPE", not_a_file::fifo, "/dev/ttyUSB0|ftdi_sio|1234:5678|Acme Serial|USB-Serial Cable|AC0001"},
    };
    for (const auto& c : cases) {
        scratch_directory root;
        build_fake_tree(root.path);
        // "TYPE" is a marker of this test and no file name: it selects the type file of ttyS0,
        // while other values name a file in the adapter's directory.
        replace_attribute(c.attribute == "TYPE" ? root.path / "sys/devices/pnp0/00:01/tty/ttyS0/type"
                                                : fake_adapter(root.path) / c.attribute,
                          c.kind);
        const std::vector<std::string> found = fields(find_serial_ports(root.path.string()));
        // An ASSERT, because the next checks read the first and the third port.
        ASSERT_EQ(found.size(), 3u) << c.attribute << ": every port is still listed";
        EXPECT_EQ(found[0], c.ttyusb0) << c.attribute;
        // Checked in each case, though it is the "TYPE" one that puts it to the test: an
        // unreadable type must not be taken to mean that there is no UART.
        EXPECT_EQ(found[2], "/dev/ttyS0|serial||||")
            << c.attribute << ": a UART whose type cannot be read stays";
    }
}

TEST(PortList, ControlBytesInNamesAreMadeVisible)
{
    // A maker, product or serial is whatever the adapter's firmware says, a
    // by-id name whatever udev made of it: an escape sequence among them must
    // not reach the terminal.
    scratch_directory root;
    build_fake_tree(root.path);
    // The closing newline, which sysfs puts after an attribute, is not part of the name and does
    // not show in the text. For the product below, the carriage return before it goes as well,
    // while the tab inside is kept and written as \t.
    tree_file(fake_adapter(root.path) / "manufacturer", "Acme\x1b]0;owned\x07\n");
    tree_file(fake_adapter(root.path) / "product", "Cable\x1b[2J\tX\r\n");
    // Bytes above 0x7e are written one by one, so the two of a UTF-8 letter become \xC3\xA9.
    // Quotes and the backslash are escaped too; otherwise a name that spells out \x1B in plain
    // characters would look the same as one holding the real byte.
    tree_file(fake_adapter(root.path) / "serial", "\xc3\xa9\x7f\\\"\n");
    // A file name may hold an escape byte as well, so the by-id part of the list needs the same
    // treatment as the table.
    relative_link(root.path / "dev/ttyUSB0", root.path / "dev/serial/by-id/usb-\x1b[31m-port0");
    const std::string text = serial_port_list_text(find_serial_ports(root.path.string()),
                                                   find_serial_port_names(root.path.string()), "/dev/ttyS0");
    EXPECT_NE(text.find("/dev/ttyUSB0  ftdi_sio  1234:5678  Acme\\x1B]0;owned\\x07  Cable\\x1B[2J\\tX  "
                        "\\xC3\\xA9\\x7F\\\\\\\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  /dev/serial/by-id/usb-\\x1B[31m-port0 -> /dev/ttyUSB0\n"), std::string::npos)
        << text;
    // The two searches above look at known places; this one covers the whole text, so a raw byte
    // elsewhere is noticed too.
    EXPECT_TRUE(std::none_of(text.begin(), text.end(),
                             [](char byte) {
                                 // char may be signed, and bytes from 0x80 up would then be
                                 // negative; as unsigned values they compare as 128 to 255.
                                 const auto value = static_cast<unsigned char>(byte);
                                 return value != '\n' && (value < 0x20 || value > 0x7e);
                             }))
        << "no byte but LF outside the printable ones:\n"
        << text;
}

} // namespace

namespace {

// The fields of the ports in --list --json, for a tree with a USB adapter,
// an ACM port and a UART, a by-id name leading to the UART; the built-in
// path given as that name.
TEST(PortList, TheJsonListHoldsEachPortsFieldsAndNamesAndMarksTheBuiltInPath)
{
    scratch_directory tree;
    build_fake_tree(tree.path);
    // Gives the UART a name, so the list has ports with a by-id name and one, ttyACM0, whose array
    // stays empty.
    relative_link(tree.path / "dev/ttyS0", tree.path / "dev/serial/by-id/pci-A_UART-port0");
    const std::string root = tree.path.string();
    // The built-in path is given as the by-id name and not as the node. ttyS0 must still come out
    // with "built_in" true, which takes following the name to its target.
    const std::string json = serial_port_list_json(find_serial_ports(root), find_serial_port_names(root),
                                                   "/dev/serial/by-id/pci-A_UART-port0");
    const std::string usb_name = "/dev/serial/by-id/usb-Acme_Serial_USB-Serial_Cable_AC0001-if00-port0";
    // Empty fields become null and not empty strings. The ports keep their order by kind, while
    // the by-id names are sorted by path, so the UART's name comes first there. The final newline
    // is an ordinary literal, because a raw one would hold a backslash and an n.
    EXPECT_EQ(json,
              R"({"ports":[{"path":"/dev/ttyUSB0","driver":"ftdi_sio","by_id":[")" + usb_name +
                  R"("],"built_in":false,"usb_id":"1234:5678","maker":"Acme Serial",)"
                  R"("product":"USB-Serial Cable","serial":"AC0001"},)"
                  R"({"path":"/dev/ttyACM0","driver":"cdc_acm","by_id":[],"built_in":false,)"
                  R"("usb_id":"abcd:0042","maker":"Example Labs","product":null,"serial":null},)"
                  R"({"path":"/dev/ttyS0","driver":"serial","by_id":["/dev/serial/by-id/pci-A_UART-port0"],)"
                  R"("built_in":true,"usb_id":null,"maker":null,"product":null,"serial":null}],)"
                  R"("by_id":[{"path":"/dev/serial/by-id/pci-A_UART-port0","target":"/dev/ttyS0"},)"
                  R"({"path":")" +
                  usb_name +
                  R"(","target":"/dev/ttyUSB0"}],)"
                  R"("device_path":"/dev/serial/by-id/pci-A_UART-port0","device_path_found":true})"
                  "\n");
    // With nothing found both arrays are still present, and the path is reported with
    // "device_path_found" false, so a reader of the JSON finds the same keys at the top level.
    const std::string elsewhere = serial_port_list_json({}, {}, "/dev/ttyUSB9");
    EXPECT_EQ(elsewhere, R"({"ports":[],"by_id":[],"device_path":"/dev/ttyUSB9","device_path_found":false})"
                         "\n");
}

} // namespace
