// The wait for a quiet line.
#include "line/quiet_line.h"

#include <algorithm>

#include "protocol/device_protocol.h"

namespace {

using line_clock = std::chrono::steady_clock;

} // namespace

bool wait_for_line_ends(serial_link& link, int& line_ends, line_clock::time_point until,
                        void (*take_late_byte)(serial_link& link, unsigned char byte),
                        const char*& what_failed)
{
    while (line_ends > 0 && line_clock::now() < until) {
        unsigned char byte = 0;
        const device_read read = serial_link_read(link, until, byte);
        if (read == device_read::line_lost) {
            what_failed = "can't read";
            return false;
        }
        if (read == device_read::byte_arrived) {
            take_late_byte(link, byte);
            line_ends -= byte == reply_end ? 1 : 0;
        }
    }
    return true;
}

bool wait_for_quiet_line(serial_link& link, void (*take_late_byte)(serial_link& link, unsigned char byte),
                         const char*& what_failed)
{
    const line_clock::time_point busy_at = line_clock::now() + busy_line_limit;
    for (;;) {
        const line_clock::time_point now = line_clock::now();
        const line_clock::time_point quiet_at = link.last_traffic + quiet_line_gap;
        if (now >= busy_at && now < quiet_at) {
            what_failed = "line busy";
            return false;
        }
        // Bytes already waiting are taken even on a line quiet for long.
        unsigned char byte = 0;
        const device_read read = serial_link_read(link, std::min(quiet_at, busy_at), byte);
        if (read == device_read::line_lost) {
            what_failed = "can't read";
            return false;
        }
        if (read == device_read::byte_arrived) {
            take_late_byte(link, byte);
        } else if (line_clock::now() >= quiet_at) {
            return true;
        }
    }
}
