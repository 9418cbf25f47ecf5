// Opening a pseudo-terminal pair, every step checked: the emulated serial
// line and the test harness's user terminal are both made this way.
#pragma once

#include <functional>
#include <string>

#include <termios.h>

struct pseudo_terminal {
    int master = -1;        // non-blocking, close-on-exec
    int slave = -1;         // close-on-exec, not the caller's controlling terminal
    std::string slave_path; // the node a program opens to reach the slave side
};

// Opens a pair. Returns false with the reason when any step fails; nothing
// is left open then.
bool open_pseudo_terminal(pseudo_terminal& pair, std::string& error);

// Closes whichever ends are open.
void close_pseudo_terminal(pseudo_terminal& pair);

// Reads the terminal settings of a descriptor, lets change alter them and
// sets them at once. Returns false with the reason when either call fails.
bool change_terminal_settings(int descriptor, const std::function<void(termios&)>& change,
                              std::string& error);
