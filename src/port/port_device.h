// The serial port named on a command line: DEVICE, reached as a node without
// opening the port, so that nothing is sent to the port and no modem line
// changes before the program that uses it opens it.
#pragma once

#include <string>

#include <sys/types.h>

#include "launch/invoking_user.h"

struct port_device {
    int node = -1;           // DEVICE opened as a path only (O_PATH), close-on-exec
    std::string given;       // DEVICE as the command line names it
    std::string resolved;    // where its symbolic links lead: the node bound at the device path
    mode_t mode = 0;         // the node's type and access rights
    gid_t gid = 0;           // the group that owns it
    std::string group;       // that group, named as the machine names it
    bool group_held = false; // this process held that group when DEVICE was reached
};

// How DEVICE fared.
enum class port_check {
    usable,
    refused,      // not a port PROGRAM may be given: status 2
    cannot_check, // the lookup as the user could not be made
};

// Reaches DEVICE as the user PROGRAM runs as, following symbolic links, and
// checks that it is a character device and not a terminal of the user's (the
// one program, named so in the message, was started from) or of the
// machine's own. Returns how it fared, with a message naming DEVICE
// unless it is usable. Its group is named here, before a user namespace
// could hide it.
port_check open_port_device(const std::string& path, const invoking_user& user, const char* program,
                            port_device& device, std::string& error);

// Checks that the node seen at device_path is DEVICE's node, the one that
// was checked, and not one put in its place since. False with a message.
bool check_port_bound(const port_device& device, const char* device_path, std::string& error);

// Checks, as the user PROGRAM runs as, that the node now seen at
// device_path can be opened for reading and writing. Returns false with the
// reason in the words the programs use: for a refusal, the node's group,
// through which users usually get access to serial ports, whether the user
// is in it and how to join it.
bool check_port_access(const port_device& device, const char* device_path, const invoking_user& user,
                       const std::string& user_name, std::string& error);

// DEVICE as the user gave it, and where it leads when that differs.
std::string port_device_name(const port_device& device);

// Closes the node; safe to call twice.
void close_port_device(port_device& device);
