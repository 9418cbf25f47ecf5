// The pseudo-terminal pair and its settings.
#include "emulator/pseudo_terminal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The reason a call failed, with the system's text for errno.
std::string with_system_error(const std::string& what_failed)
{
    return what_failed + ": " + std::strerror(errno);
}

} // namespace

bool open_pseudo_terminal(pseudo_terminal& pair, std::string& error)
{
    pair = pseudo_terminal{};
    pair.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pair.master < 0 || grantpt(pair.master) != 0 || unlockpt(pair.master) != 0) {
        error = with_system_error("cannot make a pseudo-terminal");
        close_pseudo_terminal(pair);
        return false;
    }
    char name[128];
    const int naming = ptsname_r(pair.master, name, sizeof name);
    if (naming != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(naming);
        close_pseudo_terminal(pair);
        return false;
    }
    pair.slave_path = name;
    pair.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pair.slave < 0) {
        error = with_system_error("cannot open " + pair.slave_path);
        close_pseudo_terminal(pair);
        return false;
    }
    return true;
}

void close_pseudo_terminal(pseudo_terminal& pair)
{
    if (pair.slave >= 0) {
        close(pair.slave);
    }
    if (pair.master >= 0) {
        close(pair.master);
    }
    pair.slave = -1;
    pair.master = -1;
}

bool change_terminal_settings(int descriptor, const std::function<void(termios&)>& change, std::string& error)
{
    termios settings{};
    if (tcgetattr(descriptor, &settings) != 0) {
        error = with_system_error("cannot read the terminal settings");
        return false;
    }
    change(settings);
    if (tcsetattr(descriptor, TCSANOW, &settings) != 0) {
        error = with_system_error("cannot change the terminal settings");
        return false;
    }
    return true;
}
