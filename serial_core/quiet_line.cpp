// The wait for a quiet line.
#include "quiet_line.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>

#include "byte_read.h"

namespace {

using line_clock = std::chrono::steady_clock;

enum wait_outcome { input_waiting, wait_over, wait_failed };

// Waits for device input for up to the given time, whole milliseconds
// rounded up, retrying a wait that a signal interrupted.
wait_outcome wait_for_device_input(const serial_link& link, line_clock::duration longest)
{
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(longest).count();
    pollfd entry{link.read_side, POLLIN, 0};
    for (;;) {
        const int count = poll(&entry, 1, static_cast<int>(std::max<long>(milliseconds, 0)));
        if (count > 0) {
            return input_waiting;
        }
        if (count == 0) {
            return wait_over;
        }
        if (errno != EINTR) {
            return wait_failed;
        }
    }
}

// Reads one waiting device byte and shows it. False when the read
// delivers no byte: the line is lost.
bool take_and_show_byte(serial_link& link)
{
    unsigned char byte = 0;
    const read_outcome outcome = read_one_byte(link.read_side, byte);
    if (outcome == byte_read) {
        mark_line_traffic(link);
        show_serial_byte(link, byte);
    }
    return outcome != input_ended;
}

} // namespace

bool wait_for_quiet_line(serial_link& link)
{
    const line_clock::time_point busy_at = line_clock::now() + busy_line_limit;
    for (;;) {
        const line_clock::time_point now = line_clock::now();
        const line_clock::time_point quiet_at = link.last_traffic + quiet_line_gap;
        if (now >= busy_at && now < quiet_at) {
            report_link_failure_and_close(link, "line busy");
            return false;
        }
        // Bytes already waiting are taken even on a line quiet for long.
        const wait_outcome waited = wait_for_device_input(link, std::min(quiet_at, busy_at) - now);
        if (waited == wait_failed || (waited == input_waiting && !take_and_show_byte(link))) {
            report_link_failure_and_close(link, "can't read");
            return false;
        }
        if (waited == wait_over && line_clock::now() >= quiet_at) {
            return true;
        }
    }
}
