// One read of one byte, and the wait for input before it.
#include "line/byte_read.h"

#include <algorithm>
#include <cerrno>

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
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(longest).count();
    pollfd entry{descriptor, POLLIN, 0};
    for (;;) {
        const int count = poll(&entry, 1, static_cast<int>(std::max<long>(milliseconds, 0)));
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
