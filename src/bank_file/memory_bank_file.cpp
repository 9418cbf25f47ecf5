// Loading the memory bank file and taking its bank records apart.
#include "bank_file/memory_bank_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the stream to its end, one byte per read, into image; each '@'
// becomes '*' when the caller asks for the form the upload sends.
load_result load_bytes(std::FILE* stream, std::span<unsigned char, upload_image_size> image,
                       std::size_t& length, bool at_sign_as_star)
{
    length = 0;
    char byte = 0;
    while (std::fscanf(stream, "%c", &byte) == 1) {
        if (length == image.size()) {
            return load_result::file_too_large;
        }
        const auto stored = static_cast<unsigned char>(byte);
        image[length] = at_sign_as_star ? byte_as_sent(stored) : stored;
        ++length;
    }
    return std::ferror(stream) != 0 ? load_result::file_unreadable : load_result::file_loaded;
}

// Opens path for reading without blocking, retrying when a signal cuts the
// open short; -1 with errno set when it cannot be opened.
int open_without_waiting(const char* path)
{
    int descriptor = -1;
    do {
        descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Makes the open descriptor a stream of a regular file read the ordinary,
// blocking way; false with why set, the descriptor still open, otherwise.
bool check_regular_and_block(int descriptor, std::string& error)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

std::FILE* open_memory_bank_file(const char* path, std::string& error)
{
    const int descriptor = open_without_waiting(path);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (!check_regular_and_block(descriptor, error)) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "r");
    if (stream == nullptr) {
        error = std::strerror(errno);
        close(descriptor);
    }
    return stream;
}

load_result load_memory_bank_file(std::FILE* stream, std::span<unsigned char, upload_image_size> image,
                                  std::size_t& length)
{
    return load_bytes(stream, image, length, true);
}

load_result load_memory_bank_bytes(std::FILE* stream, std::span<unsigned char, upload_image_size> image,
                                   std::size_t& length)
{
    return load_bytes(stream, image, length, false);
}

file_load load_named_bank_file(const char* path, std::span<unsigned char, upload_image_size> image,
                               std::size_t& length, byte_form form)
{
    file_load load;
    length = 0;
    std::FILE* stream = open_memory_bank_file(path, load.error);
    if (stream == nullptr) {
        load.failure = load_failure::cannot_open;
        return load;
    }
    const load_result result = load_bytes(stream, image, length, form == byte_form::as_sent);
    load.read_error = errno;
    std::fclose(stream);
    if (result == load_result::file_too_large) {
        load.failure = load_failure::too_large;
    } else if (result == load_result::file_unreadable) {
        load.failure = load_failure::unreadable;
    } else if (length == 0) {
        load.failure = load_failure::empty;
    }
    return load;
}

const char* load_failure_words(load_failure failure)
{
    switch (failure) {
    case load_failure::cannot_open:
        return "can't open file";
    case load_failure::too_large:
        return "file too large";
    case load_failure::unreadable:
        return "can't read file";
    case load_failure::empty:
        return "empty file";
    case load_failure::none:
        break;
    }
    return "";
}

unsigned char byte_as_sent(unsigned char byte)
{
    return byte == '@' ? '*' : byte;
}

void report_bank_file_failure(const char* what_failed, const std::string& error)
{
    std::printf("\nERROR: %s: %s \n", what_failed, memory_bank_file_name);
    if (!error.empty()) {
        std::printf("%s\n", error.c_str());
    }
}
