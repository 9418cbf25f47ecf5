// Opening the partial file safely: no link followed, no second name written,
// no second download let in, no rights wider than the backup's.
#include "plixa_load/partial_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bank_file/memory_bank_file.h"
#include "reason/open_reason.h"

namespace {

constexpr mode_t any_new_file_rights = 0666;
constexpr mode_t mode_bits = 07777;
constexpr mode_t read_and_write_bits = 0666;

// The rights the partial file may have: the read and write bits of the
// memory bank file it may replace, or those of any new file while there is
// none. A capture is text: it never takes an execute bit.
mode_t widest_partial_rights()
{
    struct stat backup {};
    if (stat(memory_bank_file_name, &backup) != 0 || !S_ISREG(backup.st_mode)) {
        return any_new_file_rights;
    }
    return backup.st_mode & read_and_write_bits;
}

// Why the partial file's name could not be opened: what stands there when it
// is no file to write, else the system's words.
std::string unopenable_partial_reason(int error_number)
{
    struct stat named {};
    if (lstat(partial_file_name, &named) == 0 && S_ISLNK(named.st_mode)) {
        return "a symbolic link, which a download never writes through";
    }
    if (lstat(partial_file_name, &named) == 0 && !S_ISREG(named.st_mode)) {
        return "not a regular file";
    }
    return system_reason(error_number);
}

// Takes the exclusive lock without waiting; true when another download
// holds it. A file system that cannot lock at all leaves the file unlocked.
bool held_by_another_download(int descriptor)
{
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno == EWOULDBLOCK;
        }
    }
    return false;
}

// Whether the partial file's name still stands for the open file: another
// download may have renamed it away between the open and the lock.
bool still_named_partial(const struct stat& opened)
{
    struct stat named {};
    return lstat(partial_file_name, &named) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// Narrows the open file's rights to the widest allowed, where they are wider.
bool narrow_rights(int descriptor, const struct stat& opened, mode_t widest)
{
    const mode_t rights = opened.st_mode & mode_bits;
    return (rights & ~widest) == 0 || fchmod(descriptor, rights & widest) == 0;
}

// Empties the locked file and hands it to a buffered stream in blocking mode.
std::FILE* empty_into_stream(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(descriptor, 0) != 0) {
        return nullptr;
    }
    return fdopen(descriptor, "w");
}

// What was opened is given up; the result is handed on, with errno as the
// failure left it.
partial_open_result give_up(int descriptor, partial_open_result result)
{
    const int error_number = errno;
    close(descriptor);
    errno = error_number;
    return result;
}

} // namespace

partial_open_result open_partial_file(std::FILE*& stream, std::string& error)
{
    stream = nullptr;
    const mode_t widest = widest_partial_rights();
    // Non-blocking, so that a FIFO in the file's place cannot hold the program.
    const int descriptor =
        open(partial_file_name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, widest);
    if (descriptor < 0) {
        error = unopenable_partial_reason(errno);
        return partial_open_result::partial_unusable;
    }
    // Not a FIFO, device or directory, and not a second name of a file.
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0) {
        error = system_reason(errno);
        return give_up(descriptor, partial_open_result::partial_unusable);
    }
    if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1) {
        error = S_ISREG(opened.st_mode) ? "a second name of another file" : "not a regular file";
        return give_up(descriptor, partial_open_result::partial_unusable);
    }
    if (held_by_another_download(descriptor) || !still_named_partial(opened)) {
        return give_up(descriptor, partial_open_result::partial_busy);
    }
    if (!narrow_rights(descriptor, opened, widest) || (stream = empty_into_stream(descriptor)) == nullptr) {
        error = system_reason(errno);
        return give_up(descriptor, partial_open_result::partial_unusable);
    }
    return partial_open_result::partial_opened;
}

bool partial_file_still_named(std::FILE* stream)
{
    struct stat opened {};
    return fstat(fileno(stream), &opened) == 0 && still_named_partial(opened);
}

void report_partial_file_failure(const char* what_failed, const std::string& error)
{
    std::printf("\nERROR: %s: %s \n", what_failed, partial_file_name);
    if (!error.empty()) {
        std::printf("%s\n", error.c_str());
    }
}
