// The link to the device: line and terminal set-up, the two descriptors on
// the device node, sending, timed reads outside the event loop, draining,
// and screen output of device bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <sys/types.h>

#include "protocol/device_path.h"

// A node as the file system knows it, whatever name leads to it.
struct node_identity {
    dev_t file_system = 0;
    ino_t inode = 0;
};

// The ways in which the programs' set-up differs.
struct serial_link_options {
    bool hardware_flow_control;          // "crtscts" is part of the line command
    bool leading_line_feed;              // messages begin with a line feed
    bool keep_terminal_settings = false; // the user's terminal is not taken over
    const char* program_name = nullptr; // messages go to standard error, as "<name>: <what failed>: <device>"
    // The device node to open, and to name in every message, as the user
    // gave it; nullptr for the device path the programs are built for
    const char* device_path = nullptr;
    // Where set, the node that device_path must still lead to when it is
    // opened: the one checked before, not one put in its place since
    const node_identity* checked_node = nullptr;
    // Also told each failure message of a program that names itself, as
    // "<what failed>: <device>[: <error>]", for a report of its own.
    void (*note_failure)(const std::string& message) = nullptr;
};

// Two descriptors on the device node: read_side is watched by the event loop
// and read by serial_link_read, write_side carries every byte sent. -1 once closed. The form of the
// failure messages is the one chosen by serial_link_open's options.
// shown_line_open is set while a line on the screen is still open: the last
// device byte shown was not an LF, or the program marked a line of its own
// (mark_screen_line_open). last_traffic is when a byte last passed on the
// line, either way (long ago at start). Only the link's own operations change
// these fields.
struct serial_link {
    int read_side = -1;
    int write_side = -1;
    bool leading_line_feed = false;
    const char* program_name = nullptr;
    const char* device_path = serial_device_path; // the node opened, as its messages name it
    void (*note_failure)(const std::string& message) = nullptr;
    bool shown_line_open = false;
    std::chrono::steady_clock::time_point last_traffic{};
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// the device can never take the place of the keyboard or the screen; takes
// over the user's terminal (take_over_user_terminal: the terminal command,
// and its settings put back at every end), opens the device read-only and locks it
// against other programs, and only then runs the line command through
// /bin/stty (once the node opened is found to be the checked one, where one
// is given: "changed since it was checked" otherwise), checks that the line
// holds what that command sets (speed,
// processing off, one-byte reads, RTS/CTS where asked for; "can't set up"
// otherwise) and opens the device write-only. On failure prints one message
// naming the device (or /dev/null), closes what it opened and returns false.
bool serial_link_open(const serial_link_options& options, serial_link& link);

// Sends the bytes in order, one write call per byte while the line takes
// them. On failure it both reports and closes: a byte that the line does not
// take within 5 seconds, or any other failure, is reported as "can't write"
// (as report_link_failure_and_close does), the link is closed and the result
// is false; the caller reports nothing more and stops the work under way.
bool serial_link_send(serial_link& link, const unsigned char* bytes, std::size_t length);

// What a timed read of the device brought: a byte, nothing by the time
// given (the line was quiet until then), or the end of the line (a read or
// wait that failed, a line hung up).
enum class device_read { byte_arrived, line_quiet, line_lost };

// Waits for the next byte the device sends until the given time and reads
// it, noting the traffic. A byte already waiting is read even when the time
// has passed; line_quiet only once the time has come with none. A wait or a
// read that a signal interrupted is made again. Reports nothing and leaves
// the link open on line_lost, for the caller to report the failure and close
// it.
device_read serial_link_read(serial_link& link, std::chrono::steady_clock::time_point until,
                             unsigned char& byte);

// Waits while the line sends what it holds for sending, for as long as that
// keeps getting less, and discards what has not moved for 5 seconds. True
// when every byte sent has left the line (a line whose driver cannot tell
// counts as sent). Reports nothing and leaves the link open.
bool serial_link_drain(serial_link& link);

// Closes the read side, then the write side. Before that, waits while the
// line's unsent output keeps moving, and discards what has not moved for 5
// seconds. True when every byte sent left the line (or at least the driver's
// queue, whose last bytes the close itself waits for). Safe to call on a
// closed link.
bool serial_link_close(serial_link& link);

// Prints "ERROR: <what>: <device> " on standard output, or "<name>: <what>:
// <device>" on standard error for a program that names itself, discards the
// line's unsent output and closes the link. The message starts a line of its
// own: it begins with a line feed where the program's messages have one, or
// where a line shown is still open.
void report_link_failure_and_close(serial_link& link, const char* what_failed);

// Tells the link that the program has printed a line of its own that is still
// open on the screen (open) or has ended it, so that a failure message the
// link reports meanwhile starts on a line of its own.
void mark_screen_line_open(serial_link& link, bool open);

// Notes that a byte has just passed on the line.
void mark_line_traffic(serial_link& link);

// Writes one device byte unchanged to buffered standard output.
void show_serial_byte(serial_link& link, unsigned char byte);
