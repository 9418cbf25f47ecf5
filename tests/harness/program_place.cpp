// The places a session's program can run in.
#include "harness/program_place.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The nodes a minimal /dev holds besides ptmx and pts.
constexpr const char* minimal_nodes[] = {"null", "zero", "full", "random", "urandom", "tty"};

std::string failure(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Binds an entry of the directory open as original onto a new entry of the
// same kind in directory: a directory onto an empty directory, anything else
// onto an empty file; a symbolic link is made again.
bool bind_entry(int original, const std::string& directory, const char* name, unsigned long recursion)
{
    struct stat entry {};
    if (fstatat(original, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    const std::string copy = directory + "/" + name;
    if (S_ISLNK(entry.st_mode)) {
        char target[4096];
        const ssize_t length = readlinkat(original, name, target, sizeof target - 1);
        return length >= 0 &&
               symlink(std::string(target, static_cast<std::size_t>(length)).c_str(), copy.c_str()) == 0;
    }
    if (S_ISDIR(entry.st_mode) ? mkdir(copy.c_str(), 0755) != 0
                               : mknod(copy.c_str(), S_IFREG | 0600, 0) != 0) {
        return false;
    }
    const std::string source = "/proc/self/fd/" + std::to_string(original) + "/" + name;
    return mount(source.c_str(), copy.c_str(), nullptr, MS_BIND | recursion, nullptr) == 0;
}

// Covers /dev with a tmpfs that holds what a container's or a chroot's
// holds: a few nodes of the machine's, a ptmx node of its own beside a new
// devpts instance, and no node at the device path.
bool enter_without_device_node(const char* device_path, std::string& error)
{
    const int original = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool made = original >= 0 && mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755") == 0;
    for (const char* name : minimal_nodes) {
        made = made && bind_entry(original, "/dev", name, 0);
    }
    // Root makes the node, as a container's /dev has it; elsewhere the link.
    made = made &&
           (mknod("/dev/ptmx", S_IFCHR | 0666, makedev(5, 2)) == 0 || symlink("pts/ptmx", "/dev/ptmx") == 0);
    made = made && mkdir("/dev/pts", 0755) == 0 &&
           mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
                 "newinstance,ptmxmode=0666,mode=0620") == 0;
    if (original >= 0) {
        close(original);
    }
    if (!made || access(device_path, F_OK) == 0) {
        error = failure("cannot make a /dev without " + std::string(device_path));
        return false;
    }
    return true;
}

// Whether a top directory is bound into the chroot with the mounts below it:
// all but the one that holds the chroot itself.
unsigned long recursion_for(std::string_view name, const std::string& scratch)
{
    const std::string_view top = std::string_view(scratch).substr(1, scratch.find('/', 1) - 1);
    return name == top ? 0 : MS_REC;
}

// Makes scratch a tmpfs, shared where asked, with an empty directory in it
// that holds the machine's top directories, and enters it as the root.
bool enter_chroot(bool shared, const std::string& scratch, std::string& error)
{
    const std::string root = scratch + "/root";
    bool made = mkdir(scratch.c_str(), 0755) == 0 &&
                mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=755") == 0 &&
                (!shared || mount(nullptr, scratch.c_str(), nullptr, MS_SHARED, nullptr) == 0) &&
                mkdir(root.c_str(), 0755) == 0;
    const int original = made ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    const int duplicate = original >= 0 ? dup(original) : -1;
    DIR* entries = duplicate >= 0 ? fdopendir(duplicate) : nullptr;
    if (entries == nullptr && duplicate >= 0) {
        close(duplicate);
    }
    made = made && entries != nullptr;
    while (made) {
        const dirent* entry = readdir(entries);
        if (entry == nullptr) {
            break;
        }
        const std::string_view name = entry->d_name;
        const bool wanted =
            name != "." && name != ".." && (entry->d_type == DT_DIR || entry->d_type == DT_LNK);
        made = !wanted || bind_entry(original, root, entry->d_name, recursion_for(name, scratch));
    }
    if (entries != nullptr) {
        closedir(entries);
    }
    if (original >= 0) {
        close(original);
    }
    if (!made || chroot(root.c_str()) != 0) {
        error = failure("cannot make a chroot in " + scratch);
        return false;
    }
    return true;
}

} // namespace

bool enter_program_place(program_place place, const char* device_path, const std::string& scratch,
                         std::string& error)
{
    switch (place) {
    case program_place::machine:
        return true;
    case program_place::without_device_node:
        return enter_without_device_node(device_path, error);
    case program_place::chroot:
        return enter_chroot(false, scratch, error);
    case program_place::shared_chroot:
        return enter_chroot(true, scratch, error);
    }
    return true;
}
