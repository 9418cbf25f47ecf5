// A small /dev and /sys of a made-up machine, for the tests of the serial
// port list: ttys with their class entries, nodes and drivers, as sysfs and
// udev lay them out.
#pragma once

#include <filesystem>
#include <string>

// Makes a symbolic link at link that leads to target by a relative path,
// as sysfs and udev make theirs.
void relative_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Writes one small file of the tree, with its directories.
void tree_file(const std::filesystem::path& path, const std::string& contents);

// One tty of the fake tree: its class entry, its node in /dev and the
// driver that serves its device (none for an empty driver name).
void fake_tty(const std::filesystem::path& root, const std::string& name, const std::filesystem::path& device,
              const std::string& bus, const std::string& driver);

// The USB device of the fake tree's adapter at ttyUSB0, where its details lie.
std::filesystem::path fake_adapter(const std::filesystem::path& root);

// A small /dev and /sys: a UART at ttyS0 and an empty ttyS1, a USB serial
// adapter with all its details and a modem board that gives no serial, a
// tty that no driver serves, a node without a tty, and by-id names for the
// adapter and for one that is unplugged.
void build_fake_tree(const std::filesystem::path& root);
