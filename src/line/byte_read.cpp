// One read of one byte, and the wait for input before it.
#include "line/byte_read.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <poll.h>
#include <unistd.h>

read_outcome read_one_byte(int descriptor, unsigned char& byte)
{
    for (;;) {
        const ssize_t count = read(descriptor, &byte, 1);
        if (count == 1) {
            return read_outcome::byte_read;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return read_outcome::nothing_yet;
        }
        return read_outcome::input_ended;
    }
}

wait_outcome wait_for_input(int descriptor, std::chrono::steady_clock::duration longest)
{
    // ppoll takes the wait to the nanosecond: poll's milliseconds, rounded
    // up, would add up to a millisecond to each timed wait, a good part of a
    // transfer of a few banks.
    const auto nanoseconds = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(longest),
                                      std::chrono::nanoseconds::zero());
    const timespec limit{.tv_sec = static_cast<time_t>(nanoseconds.count() / 1000000000),
                         .tv_nsec = static_cast<long>(nanoseconds.count() % 1000000000)};
    pollfd entry{descriptor, POLLIN, 0};
    for (;;) {
        const int count = ppoll(&entry, 1, &limit, nullptr);
        if (count > 0) {
            return wait_outcome::input_waiting;
        }
        if (count == 0) {
            return wait_outcome::wait_over;
        }
        if (errno != EINTR) {
            return wait_outcome::wait_failed;
        }
    }
}
