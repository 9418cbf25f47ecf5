// Writing to and draining the serial line within a time limit.
#include "line/line_output.h"

#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using line_clock = std::chrono::steady_clock;

// How often a draining line is looked at: a few dozen bytes at 57600 baud.
constexpr int drain_check_milliseconds = 10;

// Milliseconds from now until the deadline, at least 0.
int milliseconds_until(line_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - line_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the line has room for a byte or the deadline passes. False on
// time-out or when poll fails.
bool wait_for_room(int descriptor, line_clock::time_point deadline)
{
    for (;;) {
        pollfd entry{descriptor, POLLOUT, 0};
        const int ready = poll(&entry, 1, milliseconds_until(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Bytes the line holds for sending; false when the driver cannot tell.
bool unsent_bytes(int descriptor, int& count)
{
    return ioctl(descriptor, TIOCOUTQ, &count) == 0;
}

} // namespace

bool write_byte_to_line(int descriptor, unsigned char byte)
{
    const line_clock::time_point deadline = line_clock::now() + line_stall_limit;
    for (;;) {
        const ssize_t written = write(descriptor, &byte, 1);
        if (written == 1) {
            return true;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_room(descriptor, deadline)) {
            continue;
        }
        return false;
    }
}

bool drain_line_output(int descriptor)
{
    int left = 0;
    if (!unsent_bytes(descriptor, left)) {
        return true;
    }
    line_clock::time_point last_progress = line_clock::now();
    while (left > 0) {
        if (line_clock::now() - last_progress >= line_stall_limit) {
            discard_line_output(descriptor);
            return false;
        }
        poll(nullptr, 0, drain_check_milliseconds);
        int now_left = 0;
        if (!unsent_bytes(descriptor, now_left)) {
            return true;
        }
        if (now_left < left) {
            last_progress = line_clock::now();
        }
        left = now_left;
    }
    return true;
}

void discard_line_output(int descriptor)
{
    tcflush(descriptor, TCOFLUSH);
}
