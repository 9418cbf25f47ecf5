// The serial line as a pseudo-terminal: the program opens its slave side as
// the device node, the emulator serves the master side.
#pragma once

#include <chrono>
#include <string>

#include <poll.h>

#include "device_emulator.h"

// 57600 baud, 8 data bits, no parity, one stop bit: ten bits a byte.
inline constexpr double line_bytes_per_second = 5760.0;

struct emulator_line {
    int master = -1;        // the device's end, non-blocking
    int slave = -1;         // kept open so the line outlives the program's opens
    std::string slave_path; // the node that the program sees as its device
    bool hung_up = false;
};

// The pace of the line: unpaced, or bytes moved no faster than the line's
// rate. A direction that has been idle gains no credit beyond a few bytes,
// so a transfer that starts late still runs at the line's rate.
struct line_pace {
    bool paced = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    long bytes_out = 0;     // bytes sent to the program
    long bytes_in = 0;      // bytes taken from the program
    double out_free_at = 0; // seconds after start when the next byte may go out
    double in_free_at = 0;  // seconds after start when the next byte may come in
};

// Makes the line. With raw set, bytes pass both ways unchanged; otherwise the
// line keeps the cooked settings a new terminal starts with. Returns false
// with a reason when no pseudo-terminal can be had.
bool emulator_line_open(emulator_line& line, bool raw, std::string& error);

// Stops the line taking the program's bytes, as flow control held off does:
// its writes find no room until the line is let go again.
void emulator_line_stall(const emulator_line& line, bool stalled);

// Closes both ends: to the program this is a hang-up.
void emulator_line_close(emulator_line& line);

// Moves what can move now: takes the program's bytes into the emulator and
// sends queued answers, within the pace, and carries out the hang-up faults.
// Returns true when any byte moved.
bool emulator_pump(device_emulator& device, emulator_line& line, line_pace& pace);

// Takes, within the pace, the bytes that a program which has ended left on
// the line, until a read finds the line empty; sends nothing. A read that
// finds nothing first waits for the bytes still on their way through the
// pseudo-terminal, so every byte the program wrote before it ended is taken.
void emulator_take_remaining(device_emulator& device, emulator_line& line, line_pace& pace);

// Sets up a poll entry for the line and the longest wait before the pump is
// due again: unpaced, the pump waits for the line itself; paced, it runs
// every millisecond while bytes wait in either direction and lets through
// what the line's rate allows, and waits for the line while it is idle.
void emulator_poll_setup(const device_emulator& device, const emulator_line& line, const line_pace& pace,
                         pollfd& entry, int& timeout_milliseconds);
