// The wait for a quiet line.
#include "line/quiet_line.h"

#include <algorithm>

#include "line/byte_read.h"
#include "protocol/device_protocol.h"

namespace {

using line_clock = std::chrono::steady_clock;

// Reads one waiting device byte and hands it to take_late_byte; line_end is
// set when it was an LF. False when the read delivers no byte: the line is
// lost.
bool take_waiting_byte(serial_link& link, void (*take_late_byte)(serial_link& link, unsigned char byte),
                       bool& line_end)
{
    unsigned char byte = 0;
    const read_outcome outcome = read_one_byte(link.read_side, byte);
    line_end = outcome == read_outcome::byte_read && byte == reply_end;
    if (outcome == read_outcome::byte_read) {
        mark_line_traffic(link);
        take_late_byte(link, byte);
    }
    return outcome != read_outcome::input_ended;
}

} // namespace

bool wait_for_line_ends(serial_link& link, int& line_ends, line_clock::time_point until,
                        void (*take_late_byte)(serial_link& link, unsigned char byte), const char*& failure)
{
    for (;;) {
        const line_clock::time_point now = line_clock::now();
        if (line_ends <= 0 || now >= until) {
            return true;
        }
        const wait_outcome waited = wait_for_input(link.read_side, until - now);
        bool line_end = false;
        if (waited == wait_outcome::wait_failed ||
            (waited == wait_outcome::input_waiting && !take_waiting_byte(link, take_late_byte, line_end))) {
            failure = "can't read";
            return false;
        }
        line_ends -= line_end ? 1 : 0;
    }
}

bool wait_for_quiet_line(serial_link& link, void (*take_late_byte)(serial_link& link, unsigned char byte),
                         const char*& failure)
{
    const line_clock::time_point busy_at = line_clock::now() + busy_line_limit;
    for (;;) {
        const line_clock::time_point now = line_clock::now();
        const line_clock::time_point quiet_at = link.last_traffic + quiet_line_gap;
        if (now >= busy_at && now < quiet_at) {
            failure = "line busy";
            return false;
        }
        // Bytes already waiting are taken even on a line quiet for long.
        const wait_outcome waited = wait_for_input(link.read_side, std::min(quiet_at, busy_at) - now);
        bool line_end = false;
        if (waited == wait_outcome::wait_failed ||
            (waited == wait_outcome::input_waiting && !take_waiting_byte(link, take_late_byte, line_end))) {
            failure = "can't read";
            return false;
        }
        if (waited == wait_outcome::wait_over && line_clock::now() >= quiet_at) {
            return true;
        }
    }
}
