// The files a session's program finds around it: this machine's, a /dev of
// its own without a node at the device path, or a chroot.
#pragma once

#include <string>

// Where the program runs.
enum class program_place {
    machine,             // this machine's files, /dev as it is
    without_device_node, // a /dev of its own, as a container or chroot has it, with no node at the device
                         // path
    chroot,              // a chroot, whose root is not a mount point, in a mount that passes no mounts on
    shared_chroot,       // the same, in a mount shared with other namespaces
};

// In the session's child, in its own mount namespace: puts it in that place.
// A chroot is made in an empty directory, scratch, in which the machine's
// top directories are bound. Returns false with the reason where that
// cannot be done.
bool enter_program_place(program_place place, const char* device_path, const std::string& scratch,
                         std::string& error);
