// The serial ports of this machine, as /dev and /sys show them: the
// ttyUSB, ttyACM and ttyS nodes that a driver serves and the names of
// /dev/serial/by-id. Reading them opens no port.
#pragma once

#include <string>
#include <vector>

struct serial_port {
    std::string path;   // the node, /dev/ttyUSB0
    std::string driver; // the driver of its controller, as ftdi_sio or serial8250
    std::string usb_id; // vendor:product in hex; empty for a port not on USB
    std::string maker;
    std::string product;
    std::string serial;
};

struct serial_port_name {
    std::string path;   // /dev/serial/by-id/...
    std::string target; // the node it leads to
};

// The ports under root (empty for the machine itself; a test's tree
// otherwise), ttyUSB first, then ttyACM, then ttyS, each in number order.
// ttyS nodes without a UART behind them are left out.
std::vector<serial_port> find_serial_ports(const std::string& root);

// The /dev/serial/by-id names under root that lead to a node, by name.
std::vector<serial_port_name> find_serial_port_names(const std::string& root);

// The text of --list: a table of the ports, then their by-id names, with
// the device path of this build marked, or a note where it is not among them.
std::string serial_port_list_text(const std::vector<serial_port>& ports,
                                  const std::vector<serial_port_name>& names, const std::string& device_path);

// The list as one JSON document (tool/json_writer.h): ports, each with its
// path, driver, the by-id names that lead to it, whether it is the device
// path of this build, and for USB its usb_id, maker, product and serial
// (null where not on USB, or where the adapter gives none); by_id, each
// name with its target; device_path, and whether it is among them.
std::string serial_port_list_json(const std::vector<serial_port>& ports,
                                  const std::vector<serial_port_name>& names, const std::string& device_path);
