// Loading the memory bank file and taking its bank records apart.
#include "bank_file/memory_bank_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The index of the first byte equal to wanted at or after start, or
// loaded.size() when there is none.
std::size_t find_byte(std::span<const unsigned char> loaded, std::size_t start, unsigned char wanted)
{
    for (std::size_t index = start; index < loaded.size(); ++index) {
        if (loaded[index] == wanted) {
            return index;
        }
    }
    return loaded.size();
}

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
bool check_regular_and_block(int descriptor, std::string& why)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = "not a regular file";
        return false;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

std::FILE* open_memory_bank_file(const char* path, std::string& why)
{
    const int descriptor = open_without_waiting(path);
    if (descriptor < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (!check_regular_and_block(descriptor, why)) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "r");
    if (stream == nullptr) {
        why = std::strerror(errno);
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

bool take_bank_record(std::span<const unsigned char> loaded, std::size_t& position, bank_record& record)
{
    if (position > loaded.size() || loaded.size() - position < counted_record_length) {
        return false;
    }
    const std::size_t first_line = position + first_line_offset;
    const std::size_t second_line = position + counted_record_length;
    const std::size_t second_end = find_byte(loaded, second_line, record_separator);
    if (second_end == loaded.size()) {
        return false;
    }
    const std::size_t third_line = second_end + 1;
    const std::size_t third_end = find_byte(loaded, third_line, record_end);
    if (third_end == loaded.size()) {
        return false;
    }
    for (std::size_t digit = 0; digit < record_number_length; ++digit) {
        record.number[digit] = loaded[position + digit];
    }
    record.lines[0] = loaded.subspan(first_line, first_line_length);
    record.lines[1] = loaded.subspan(second_line, second_end - second_line);
    record.lines[2] = loaded.subspan(third_line, third_end - third_line);
    position = third_end + 1;
    return true;
}

unsigned char byte_as_sent(unsigned char byte)
{
    return byte == '@' ? '*' : byte;
}

void report_bank_file_failure(const char* what, const std::string& reason)
{
    std::printf("\nERROR: %s: %s \n", what, memory_bank_file_name);
    if (!reason.empty()) {
        std::printf("%s\n", reason.c_str());
    }
}
