// One byte read within a time limit.
#include "timed_read.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

// Polls first and reads after, so that the time limit lies on the poll and the read is tried only
// once the descriptor has something to report.
timed_read read_byte_within(int descriptor, int milliseconds, unsigned char& byte)
{
    for (;;) {
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = poll(&entry, 1, milliseconds);
        if (ready == 0) {
            return timed_read::nothing_in_time;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return timed_read::failed;
        }
        ssize_t count = 0;
        do {
            count = read(descriptor, &byte, 1);
        } while (count < 0 && errno == EINTR);
        // poll also counts a hang-up as ready; a read that then returns 0 or an error ends as
        // failed.
        return count == 1 ? timed_read::byte_arrived : timed_read::failed;
    }
}
