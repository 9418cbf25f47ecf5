// Private mounts in a new mount namespace, and a root that is a mount point.
#include "launch/private_mounts.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Names of the kernel interface that older C library headers lack.
#ifndef STATX_MNT_ID_UNIQUE
constexpr unsigned statx_unique_mount_id = 0x4000U;
#else
constexpr unsigned statx_unique_mount_id = STATX_MNT_ID_UNIQUE;
#endif
#ifdef SYS_statmount
constexpr long statmount_call = SYS_statmount;
#else
constexpr long statmount_call = 457; // the same number on every architecture
#endif
constexpr std::uint64_t statmount_basic = 0x2;         // STATMOUNT_MNT_BASIC: ids and propagation
constexpr std::uint64_t propagation_shared = 1U << 20; // MS_SHARED in mnt_propagation

// The request of statmount, in its first version.
struct mount_request {
    std::uint32_t size = sizeof(mount_request);
    std::uint32_t spare = 0;
    std::uint64_t mount_id = 0;
    std::uint64_t parameters = 0;
};

// The start of what statmount returns, up to the propagation of the mount.
struct mount_status {
    std::uint32_t size;
    std::uint32_t spare;
    std::uint64_t mask;
    std::uint32_t device_major;
    std::uint32_t device_minor;
    std::uint64_t magic;
    std::uint32_t flags;
    std::uint32_t type_offset;
    std::uint64_t mount_id;
    std::uint64_t parent_id;
    std::uint32_t old_mount_id;
    std::uint32_t old_parent_id;
    std::uint64_t attributes;
    std::uint64_t propagation;
};

// What becomes of a mount made inside the mount that holds the root.
enum class root_mount_propagation {
    kept,   // it stays in this namespace
    passed, // the mount is shared: peers in other namespaces would get it too
    unknown,
};

root_mount_propagation propagation_of_root_mount()
{
    struct statx root {};
    if (statx(AT_FDCWD, "/", 0, statx_unique_mount_id, &root) != 0 ||
        (root.stx_mask & statx_unique_mount_id) == 0) {
        return root_mount_propagation::unknown;
    }
    mount_request request;
    request.mount_id = root.stx_mnt_id;
    request.parameters = statmount_basic;
    alignas(std::uint64_t) unsigned char buffer[4096] = {};
    if (syscall(statmount_call, &request, buffer, sizeof buffer, 0) != 0) {
        return root_mount_propagation::unknown;
    }
    mount_status status{};
    std::memcpy(&status, buffer, sizeof status);
    if ((status.mask & statmount_basic) == 0) {
        return root_mount_propagation::unknown;
    }
    return (status.propagation & propagation_shared) != 0 ? root_mount_propagation::passed
                                                          : root_mount_propagation::kept;
}

// Mounts a copy of the root directory's tree on the root directory itself
// and makes the copy the root, so that the root is a mount point; then
// enters the working directory again by its path, inside the copy.
bool enter_root_as_mount_point(std::string& error)
{
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr) {
        error = std::string("cannot tell the working directory: ") + std::strerror(errno);
        return false;
    }
    const int tree = static_cast<int>(
        syscall(SYS_open_tree, AT_FDCWD, "/", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE));
    if (tree < 0) {
        error = std::string("cannot copy the root directory's mounts: ") + std::strerror(errno);
        return false;
    }
    const bool entered = syscall(SYS_move_mount, tree, "", AT_FDCWD, "/", MOVE_MOUNT_F_EMPTY_PATH) == 0 &&
                         fchdir(tree) == 0 && chroot(".") == 0 && chdir(directory) == 0;
    if (!entered) {
        error = std::string("cannot make the root directory a mount point: ") + std::strerror(errno);
    }
    close(tree);
    return entered;
}

bool make_all_private(std::string& error)
{
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool root_is_mount_point()
{
    struct statx root {};
    if (statx(AT_FDCWD, "/", AT_STATX_DONT_SYNC, 0, &root) != 0 ||
        (root.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) {
        return true;
    }
    return (root.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

bool make_mounts_private(std::string& error)
{
    if (root_is_mount_point()) {
        return make_all_private(error);
    }
    // A mount on the root would be passed on to every peer of the mount
    // that holds it, in the machine's own namespace too.
    switch (propagation_of_root_mount()) {
    case root_mount_propagation::kept:
        return enter_root_as_mount_point(error) && make_all_private(error);
    case root_mount_propagation::passed:
        error = "cannot make the mounts private: the root directory is not a mount point, as in a chroot, "
                "and the mount that holds it is shared with other namespaces";
        return false;
    case root_mount_propagation::unknown:
        break;
    }
    error = "cannot make the mounts private: the root directory is not a mount point, as in a chroot, "
            "and the kernel cannot tell whether the mount that holds it is shared with other namespaces";
    return false;
}
