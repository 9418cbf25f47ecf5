// Makes the mounts of a new mount namespace private, so that nothing
// mounted in it shows outside, also where the root directory is not a mount
// point, as in a chroot.
#pragma once

#include <string>

// In a new mount namespace: makes every mount in it private. Where the root
// directory is not a mount point, it is first made one inside the namespace
// and entered again, with the working directory kept; that is done only
// where the mount that holds the root is known to pass no new mounts on to
// other namespaces. Returns false with the reason when it cannot be done.
bool make_mounts_private(std::string& error);

// Whether this process's root directory is a mount point. True where the
// kernel cannot tell.
bool root_is_mount_point();
