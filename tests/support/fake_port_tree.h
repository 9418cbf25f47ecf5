// A small /dev and /sys of serial ports for the tests of plixa_port's list:
// the unit tests read it where it lies, the end-to-end tests show it to
// plixa_port at /dev and /sys in a mount namespace.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// Makes a symbolic link at link that leads to target by a relative path,
// as sysfs and udev make theirs.
inline void relative_link(const std::filesystem::path& target, const std::filesystem::path& link)
{
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(std::filesystem::relative(target, link.parent_path()), link);
}

// Writes one small file of the tree, with its directories.
inline void tree_file(const std::filesystem::path& path, const std::string& contents)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << contents;
}

// One tty of the fake tree: its class entry, its node in /dev and the
// driver that serves its device (none for an empty driver name).
inline void fake_tty(const std::filesystem::path& root, const std::string& name,
                     const std::filesystem::path& device, const std::string& bus, const std::string& driver)
{
    const std::filesystem::path class_directory = device / "tty" / name;
    std::filesystem::create_directories(class_directory);
    relative_link(device, class_directory / "device");
    relative_link(class_directory, root / "sys/class/tty" / name);
    if (!driver.empty()) {
        std::filesystem::create_directories(root / "sys/bus" / bus / "drivers" / driver);
        relative_link(root / "sys/bus" / bus / "drivers" / driver, device / "driver");
    }
    tree_file(root / "dev" / name, "");
}

// The USB device of the fake tree's adapter at ttyUSB0, which holds its
// vendor, product, maker and serial.
inline std::filesystem::path fake_adapter(const std::filesystem::path& root)
{
    return root / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
}

// A small /dev and /sys: a UART at ttyS0 and an empty ttyS1, a USB serial
// adapter with all its details and a modem board that gives no serial, a
// tty that no driver serves, a node without a tty, and by-id names for the
// adapter and for one that is unplugged.
inline void build_fake_tree(const std::filesystem::path& root)
{
    const std::filesystem::path usb = root / "sys/devices/pci0000:00/0000:00:14.0/usb1";
    fake_tty(root, "ttyS0", root / "sys/devices/pnp0/00:01", "pnp", "serial");
    tree_file(root / "sys/devices/pnp0/00:01/tty/ttyS0/type", "4\n");
    fake_tty(root, "ttyS1", root / "sys/devices/platform/serial8250", "platform", "serial8250");
    tree_file(root / "sys/devices/platform/serial8250/tty/ttyS1/type", "0\n");
    fake_tty(root, "ttyUSB0", fake_adapter(root) / "1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    tree_file(fake_adapter(root) / "idVendor", "1234\n");
    tree_file(fake_adapter(root) / "idProduct", "5678\n");
    tree_file(fake_adapter(root) / "manufacturer", "Acme Serial\n");
    tree_file(fake_adapter(root) / "product", "USB-Serial Cable\n");
    tree_file(fake_adapter(root) / "serial", "AC0001\n");
    fake_tty(root, "ttyACM0", usb / "1-3/1-3:1.0", "usb", "cdc_acm");
    tree_file(usb / "1-3/idVendor", "abcd\n");
    tree_file(usb / "1-3/idProduct", "0042\n");
    tree_file(usb / "1-3/manufacturer", "Example Labs\n");
    fake_tty(root, "ttyUSB1", usb / "1-4/1-4:1.0/ttyUSB1", "usb-serial", "");
    tree_file(root / "dev/ttyUSB7", "");
    relative_link(root / "dev/ttyUSB0",
                  root / "dev/serial/by-id/usb-Acme_Serial_USB-Serial_Cable_AC0001-if00-port0");
    relative_link(root / "dev/ttyUSB9", root / "dev/serial/by-id/usb-Unplugged_Adapter-if00-port0");
}
