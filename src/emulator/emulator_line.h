// The serial line as a pseudo-terminal: the program opens its slave side as
// the device node, the emulator serves the master side. The line carries
// the device's bytes at its pace and fails as a real line can: it hangs up.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <poll.h>

#include "emulator/device_emulator.h"
#include "emulator/line_pace.h"

// Ways in which the line fails; all off by default.
struct line_faults {
    long hang_up_after_sent = -1;     // hangs up after this many bytes to the program
    long hang_up_after_received = -1; // hangs up after this many bytes from the program
    bool takes_nothing = false;       // takes no byte from the program, as a line whose CTS is held off
};

struct emulator_line {
    int master = -1;             // the device's end, non-blocking
    int slave = -1;              // kept open so the line outlives the program's opens
    std::string slave_path = {}; // the node that the program sees as its device
    bool hung_up = false;
    line_faults faults = {};
    long bytes_sent = 0;     // bytes that went onto the line to the program
    long bytes_received = 0; // bytes taken from the program

    // Told of every byte that crosses the line, with its direction.
    std::function<void(bool to_device, std::string_view bytes)> on_traffic = {};
};

// Makes the line; its faults and traffic callback stay as they were set.
// With raw set, bytes pass both ways unchanged; otherwise the line keeps the
// cooked settings a new terminal starts with. Returns false with a reason
// when no pseudo-terminal can be had.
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
