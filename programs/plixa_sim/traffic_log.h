// The traffic log: every byte that crosses the simulated line, both ways,
// with its direction and the time it crossed, in hex and as text. Bytes are
// gathered into rows of at most 16: a row ends where a command ends (CR to
// the device) or a reply line ends (LF from the device), where the direction
// changes, and where the line was quiet for a moment.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

struct traffic_log {
    std::FILE* file = nullptr;
    std::string path;
    std::chrono::steady_clock::time_point start;
    bool row_to_device = false; // direction of the row being gathered
    std::string row;            // its bytes
    double row_seconds = 0;     // when its first byte crossed
    double last_seconds = 0;    // when its last byte crossed
    int error_number = 0;       // errno of the first write that failed
};

// Refuses, with a message naming the file and the reason, a log name that
// leads to anything but a regular file or a name that does not exist yet: a
// FIFO is never waited on and a device node never opened or written.
bool traffic_log_check(const std::string& path, std::string& error);

// Creates (or empties) the log file, checked as traffic_log_check does and
// again once open, and writes its heading. Returns false with a message
// naming the file when it cannot be made or is refused; a refused file is
// left as it is.
bool traffic_log_open(traffic_log& log, const std::string& path, std::string& error);

// Seconds since the log was opened.
double traffic_log_seconds(const traffic_log& log);

// Records bytes that crossed the line at the given time.
void traffic_log_bytes(traffic_log& log, bool to_device, std::string_view bytes, double seconds);

// Writes the last row and closes the file. Returns false with a message when
// any of the log could not be written.
bool traffic_log_close(traffic_log& log, std::string& error);

// One row of the log: time, direction, the bytes in hex, the bytes as text
// (printable ASCII as it stands, every other byte as '.').
std::string traffic_log_row(double seconds, bool to_device, std::string_view bytes);
