/*
 * Builds an unshare command whose shell hides the device's folder, then becomes the program.
 */
#include "harness/missing_port.h"

#include <unistd.h>

#include "protocol/device_path.h"

std::vector<std::string> without_device_node(const std::string& program,
                                             const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"--mount", "--propagation", "private"};
    // Mounting needs root, which an ordinary user has only inside a user namespace.
    if (getuid() != 0) {
        command.push_back("--map-root-user");
    }
    // "sh" fills $0 and the device path $1, whose last part is cut off to give the folder; shift
    // then drops it, leaving the program and its arguments.
    command.insert(command.end(), {"/bin/sh", "-c", "mount -t tmpfs none \"${1%/*}\" && shift && exec \"$@\"",
                                   "sh", serial_device_path, program});
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}
