// Replacing a file durably, with the rights of the file it replaces.
#include "bank_file/durable_replace.h"

#include "bank_file/temporary_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The only rights a new file takes from the one it replaces.
constexpr mode_t read_and_write_bits = 0666;

// The rights any new file gets: 0666 less the umask, which is read by
// setting it and putting it back.
mode_t new_file_rights()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes all of the text; false with errno set on failure.
bool write_all(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t count = write(descriptor, text.data(), text.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// Syncs a directory; a file system that cannot sync one (EINVAL) counts as
// synced. False with errno set on failure.
bool sync_directory(const std::string& directory)
{
    int descriptor = -1;
    do {
        descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = sync_to_disk(descriptor) || errno == EINVAL;
    const int error_number = errno;
    close(descriptor);
    errno = error_number;
    return synced;
}

// Writes the text into the new file, with the rights of the file it is to
// replace, and syncs it; closes the file whatever happens. False with errno
// set on failure.
bool fill_and_close(int descriptor, const std::string& replaced_path, std::string_view text)
{
    bool written = take_rights_of_replaced(descriptor, replaced_path) && write_all(descriptor, text) &&
                   sync_to_disk(descriptor);
    int error_number = errno;
    if (close(descriptor) != 0 && written) {
        written = false;
        error_number = errno;
    }
    errno = error_number;
    return written;
}

} // namespace

bool sync_to_disk(int descriptor)
{
    int result = -1;
    do {
        result = fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

std::string directory_of(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

int create_file_beside(const std::string& path, std::string& temporary_path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    std::string pattern = directory_of(path) + "/." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int descriptor = mkostemp(buffer.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    const std::string made = buffer.data();
    if (!note_temporary_file(made) || fchmod(descriptor, new_file_rights()) != 0) {
        const int error_number = errno;
        close(descriptor);
        remove_temporary_file(made);
        errno = error_number;
        return -1;
    }
    temporary_path = made;
    return descriptor;
}

bool take_rights_of_replaced(int descriptor, const std::string& replaced_path)
{
    struct stat replaced {};
    if (stat(replaced_path.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) {
        return true;
    }
    [[maybe_unused]] const int ignored = fchown(descriptor, replaced.st_uid, replaced.st_gid);
    return fchmod(descriptor, replaced.st_mode & read_and_write_bits) == 0;
}

rename_outcome rename_durably(const std::string& from, const std::string& to)
{
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return rename_outcome::rename_failed;
    }
    return sync_directory(directory_of(to)) ? rename_outcome::renamed_durably
                                            : rename_outcome::directory_not_synced;
}

bool begin_replacement(const std::string& path, file_replacement& replacement, std::string& error)
{
    replacement = file_replacement{.path = path, .temporary_path = {}, .descriptor = -1};
    replacement.descriptor = create_file_beside(path, replacement.temporary_path);
    if (replacement.descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool finish_replacement(file_replacement& replacement, std::string_view text, std::string& error)
{
    const int descriptor = replacement.descriptor;
    replacement.descriptor = -1;
    if (!fill_and_close(descriptor, replacement.path, text) ||
        !rename_temporary_file(replacement.temporary_path, replacement.path)) {
        error = std::strerror(errno);
        remove_temporary_file(replacement.temporary_path);
        return false;
    }
    if (!sync_directory(directory_of(replacement.path))) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

void abandon_replacement(file_replacement& replacement)
{
    if (replacement.descriptor >= 0) {
        close(replacement.descriptor);
        replacement.descriptor = -1;
    }
    remove_temporary_file(replacement.temporary_path);
}

bool write_file_durably(const std::string& path, std::string_view text, std::string& error)
{
    file_replacement replacement;
    return begin_replacement(path, replacement, error) && finish_replacement(replacement, text, error);
}
