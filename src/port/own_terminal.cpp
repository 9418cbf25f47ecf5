// Telling whether a node is a terminal of this process or of the machine.
#include "port/own_terminal.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The parent and the controlling terminal of a process, as /proc gives
// them: the fourth and seventh fields of its stat file, counted after the
// parenthesised name, which may itself hold blanks and parentheses. The
// terminal is 0 where it has none. False where the file cannot be read.
bool process_terminal(const std::string& process, long& parent, unsigned long& terminal)
{
    std::ifstream file("/proc/" + process + "/stat");
    std::string line;
    std::getline(file, line);
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return false;
    }
    std::istringstream fields(line.substr(name_end + 1));
    std::string state;
    long group = 0;
    long session = 0;
    return static_cast<bool>(fields >> state >> parent >> group >> session >> terminal);
}

// Whether the terminal is the controlling terminal of this process or of
// one it was started from: under sudo, which may give its command a
// pseudo-terminal of its own, the user's terminal is that of sudo's parent.
bool controlling_terminal_is(dev_t device_number)
{
    std::string process = "self";
    for (int depth = 0; depth < 64; ++depth) {
        long parent = 0;
        unsigned long encoded = 0;
        if (!process_terminal(process, parent, encoded)) {
            return false;
        }
        // The kernel's encoding: the major number in bits 8 to 19, the minor
        // in bits 0 to 7 and 20 to 31.
        if (encoded != 0 && makedev((encoded >> 8) & 0xfff, (encoded & 0xff) | ((encoded >> 12) & 0xfff00)) ==
                                device_number) {
            return true;
        }
        if (parent <= 1) {
            return false;
        }
        process = std::to_string(parent);
    }
    return false;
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

std::string own_terminal_kind(dev_t device_number, const char* program)
{
    if (controlling_terminal_is(device_number) || standard_terminal_is(0, device_number) ||
        standard_terminal_is(1, device_number) || standard_terminal_is(2, device_number)) {
        return std::string("your own terminal, the one ") + program + " was started from";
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
