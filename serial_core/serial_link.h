// The link to the device: line and terminal set-up, the two descriptors on
// the device node, sending and screen output of device bytes.
#pragma once

#include <cstddef>

#include "device_path.h"

// The two ways in which the programs' set-up differs.
struct serial_link_options {
    bool hardware_flow_control; // "crtscts" is part of the line command
    bool leading_line_feed;     // messages begin with a line feed
};

// Two descriptors on the device node: read_side is watched by the event loop,
// write_side carries every byte sent. -1 once closed.
struct serial_link {
    int read_side = -1;
    int write_side = -1;
    bool leading_line_feed = false;
};

// Runs the line command and the terminal command through /bin/stty, opens the
// device read-only, locks it against other programs and opens it write-only.
// On failure prints one message naming the device, closes what it opened and
// returns false.
bool serial_link_open(const serial_link_options& options, serial_link& link);

// Sends the bytes in order, one write call per byte, retrying a write that a
// signal interrupted. On any other failure reports "can't write", closes the
// link and returns false; the caller stops the work under way.
bool serial_link_send(serial_link& link, const unsigned char* bytes, std::size_t length);

// Closes the read side, then the write side. Safe to call on a closed link.
void serial_link_close(serial_link& link);

// Prints "ERROR: <what>: <device> " on standard output (with a leading line
// feed where the program's messages have one) and closes the link.
void report_link_failure(serial_link& link, const char* what);

// Writes one device byte unchanged to buffered standard output.
void show_serial_byte(unsigned char byte);
