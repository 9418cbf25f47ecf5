// The small file system of a test's working directory.
#include "harness/small_filesystem.h"

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "harness/temporary_directory.h"
#include "launch/private_mounts.h"

namespace {

// Moves this process into a mount namespace of its own, whose mounts do not
// reach the rest of the machine, also in a chroot. Once is enough for the
// whole process.
bool enter_private_mounts(std::string& reason)
{
    static bool entered = false;
    if (entered) {
        return true;
    }
    if (geteuid() != 0) {
        reason = "mounting a file system needs root";
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        reason = std::string("cannot make a private mount namespace: ") + std::strerror(errno);
        return false;
    }
    if (!make_mounts_private(reason)) {
        return false;
    }
    entered = true;
    return true;
}

} // namespace

small_filesystem::~small_filesystem()
{
    if (mounted_) {
        umount2(directory_.c_str(), MNT_DETACH);
    }
    if (!directory_.empty()) {
        rmdir(directory_.c_str());
    }
}

bool small_filesystem::mount(std::size_t bytes, std::string& reason)
{
    if (!enter_private_mounts(reason)) {
        return false;
    }
    directory_ = make_temporary_directory("plixa-small");
    if (directory_.empty()) {
        reason = std::string("cannot make a directory: ") + std::strerror(errno);
        return false;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("plixa-small", directory_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return false;
    }
    mounted_ = true;
    return true;
}
