// The made-up machine's /dev and /sys.
#include "harness/port_tree.h"

#include <fstream>

namespace fs = std::filesystem;

// The folder is made first because the link cannot be created without it. An existing link makes
// create_symlink throw, so each link is made once per tree.
void relative_link(const fs::path& target, const fs::path& link)
{
    fs::create_directories(link.parent_path());
    // A relative link is resolved from its own folder: dev/serial/by-id/x to dev/ttyUSB0 becomes
    // ../../ttyUSB0. The tree therefore works under any root.
    fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

void tree_file(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the contents are written before
    // the next step.
    std::ofstream(path) << contents;
}

void fake_tty(const fs::path& root, const std::string& name, const fs::path& device, const std::string& bus,
              const std::string& driver)
{
    const fs::path class_directory = device / "tty" / name;
    fs::create_directories(class_directory);
    // Leads two levels up, out of tty/name, to the device's directory, where the driver link is
    // put.
    relative_link(device, class_directory / "device");
    relative_link(class_directory, root / "sys/class/tty" / name);
    if (!driver.empty()) {
        fs::create_directories(root / "sys/bus" / bus / "drivers" / driver);
        relative_link(root / "sys/bus" / bus / "drivers" / driver, device / "driver");
    }
    // An empty ordinary file stands in for the node, which takes no root rights to make.
    tree_file(root / "dev" / name, "");
}

fs::path fake_adapter(const fs::path& root)
{
    return root / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
}

void build_fake_tree(const fs::path& root)
{
    const fs::path usb = root / "sys/devices/pci0000:00/0000:00:14.0/usb1";
    fake_tty(root, "ttyS0", root / "sys/devices/pnp0/00:01", "pnp", "serial");
    tree_file(root / "sys/devices/pnp0/00:01/tty/ttyS0/type", "4\n");
    fake_tty(root, "ttyS1", root / "sys/devices/platform/serial8250", "platform", "serial8250");
    // Type 0 marks the empty port, against 4 for ttyS0.
    tree_file(root / "sys/devices/platform/serial8250/tty/ttyS1/type", "0\n");
    fake_tty(root, "ttyUSB0", fake_adapter(root) / "1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    // These details lie two levels above the tty's device, while those of ttyACM0 lie one level
    // above, so a lookup has to climb by differing amounts.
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
    // Nothing creates ttyUSB9, so this link dangles, as the unplugged adapter needs.
    relative_link(root / "dev/ttyUSB9", root / "dev/serial/by-id/usb-Unplugged_Adapter-if00-port0");
}
