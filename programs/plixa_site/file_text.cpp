// Files read with pread and read, EINTR retried, a failed read told apart
// from the end of the file.
#include "plixa_site/file_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads the file on descriptor from its start to its end into text; false
// with errno set where a read fails.
bool read_from_start(int descriptor, std::string& text)
{
    text.clear();
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t count = pread(descriptor, buffer, sizeof buffer, at);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        at += count;
    }
}

} // namespace

std::string read_whole(int descriptor)
{
    std::string text;
    read_from_start(descriptor, text);
    return text;
}

bool read_file_text(const std::string& path, std::string& text)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return false;
    }
    const bool read = read_from_start(descriptor, text);
    const int read_error = errno;
    close(descriptor);
    errno = read_error;
    return read;
}
