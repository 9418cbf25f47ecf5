// Telling whether a node is a terminal of this process or of the machine.
#include "own_terminal.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The device number of the controlling terminal, as /proc gives it: the
// seventh field of /proc/self/stat, counted after the parenthesised name,
// which may itself hold blanks and parentheses. False where there is none.
bool controlling_terminal(dev_t& device_number)
{
    std::ifstream file("/proc/self/stat");
    std::string line;
    std::getline(file, line);
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return false;
    }
    std::istringstream fields(line.substr(name_end + 1));
    std::string state;
    long parent = 0;
    long group = 0;
    long session = 0;
    unsigned long encoded = 0;
    if (!(fields >> state >> parent >> group >> session >> encoded) || encoded == 0) {
        return false;
    }
    // The kernel's encoding: the major number in bits 8 to 19, the minor in
    // bits 0 to 7 and 20 to 31.
    device_number = makedev((encoded >> 8) & 0xfff, (encoded & 0xff) | ((encoded >> 12) & 0xfff00));
    return true;
}

// Whether a standard descriptor is a terminal of this device number.
bool standard_terminal_is(int descriptor, dev_t device_number)
{
    struct stat status {};
    return isatty(descriptor) == 1 && fstat(descriptor, &status) == 0 && S_ISCHR(status.st_mode) &&
           status.st_rdev == device_number;
}

// Whether the node at path is a character device of this number.
bool node_is(const char* path, dev_t device_number)
{
    struct stat status {};
    return stat(path, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device_number;
}

} // namespace

std::string own_terminal_kind(dev_t device_number)
{
    dev_t controlling = 0;
    if ((controlling_terminal(controlling) && controlling == device_number) ||
        standard_terminal_is(0, device_number) || standard_terminal_is(1, device_number) ||
        standard_terminal_is(2, device_number)) {
        return "your own terminal, where PROGRAM takes its keys and shows its screen";
    }
    // The kernel gives these nodes fixed numbers; a node of the same number
    // elsewhere is the same terminal.
    const struct {
        const char* path;
        unsigned int minor;
        const char* kind;
    } machine_terminals[] = {
        {"/dev/tty", 0, "/dev/tty, your own terminal wherever it is opened"},
        {"/dev/console", 1, "/dev/console, the system console"},
        {"/dev/ptmx", 2, "/dev/ptmx, the maker of pseudo-terminals"},
    };
    for (const auto& terminal : machine_terminals) {
        if (device_number == makedev(5, terminal.minor) || node_is(terminal.path, device_number)) {
            return terminal.kind;
        }
    }
    return "";
}
