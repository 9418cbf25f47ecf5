// Reading what a non-blocking descriptor holds.
#include "harness/read_available.h"

#include <cerrno>

#include <unistd.h>

bool read_available(int descriptor, std::string& into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return !(count < 0 && errno == EAGAIN);
    }
}
