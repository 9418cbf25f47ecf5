// One read of one byte.
#include "byte_read.h"

#include <cerrno>

#include <unistd.h>

read_outcome read_one_byte(int descriptor, unsigned char& byte)
{
    for (;;) {
        const ssize_t count = read(descriptor, &byte, 1);
        if (count == 1) {
            return byte_read;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return nothing_yet;
        }
        // A count of 0, which means end of input, comes here along with the errors not handled
        // above, such as EIO.
        return input_ended;
    }
}
