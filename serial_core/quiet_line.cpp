// The wait for a quiet line.
#include "quiet_line.h"

#include <chrono>

#include <sys/ioctl.h>

#include "timed_read.h"

namespace {

using line_clock = std::chrono::steady_clock;

int milliseconds_between(line_clock::time_point from, line_clock::time_point to)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// True while bytes the program wrote have not yet left the line. A line
// that cannot say counts as empty.
bool output_pending(const serial_link& link)
{
    int pending = 0;
    return ioctl(link.write_side, TIOCOUTQ, &pending) == 0 && pending > 0;
}

} // namespace

quiet_result wait_for_quiet_line(serial_link& link, void (*on_byte)(void* context, unsigned char byte),
                                 void* context)
{
    const line_clock::time_point start = line_clock::now();
    line_clock::time_point last_traffic = start;
    for (;;) {
        const line_clock::time_point now = line_clock::now();
        if (output_pending(link)) {
            last_traffic = now;
        }
        const int quiet_for = milliseconds_between(last_traffic, now);
        if (quiet_for >= quiet_milliseconds) {
            return quiet_result::quiet;
        }
        if (milliseconds_between(start, now) >= busy_milliseconds) {
            return quiet_result::busy;
        }
        unsigned char byte = 0;
        const timed_read outcome = read_byte_within(link.read_side, quiet_milliseconds - quiet_for, byte);
        if (outcome == timed_read::failed) {
            return quiet_result::failed;
        }
        if (outcome == timed_read::byte_arrived) {
            last_traffic = line_clock::now();
            on_byte(context, byte);
        }
    }
}
