// The terminals that DEVICE must not be: the one the program was started
// from, where it (or the program it runs) takes its keys and shows its
// screen, and the nodes that stand for a terminal of the machine's own. Used
// as the line, such a node would be set raw and fed the device's requests,
// with the user's keys racing the program for its bytes.
#pragma once

#include <string>

#include <sys/types.h>

// What the character device of this number is, when it is one of those
// terminals ("your own terminal, the one <program> was started from",
// "/dev/console, the system console", ...); empty otherwise. Compares
// device numbers only: nothing is opened, so no modem line of a real port
// changes.
std::string own_terminal_kind(dev_t device_number, const char* program);
