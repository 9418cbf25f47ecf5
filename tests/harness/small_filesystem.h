// A working directory on a file system of a few KiB of its own, to show
// what a program does when the disk fills up. The test process moves into a
// private mount namespace and mounts a small tmpfs there; the programs it
// starts inherit the namespace and so see the same small file system.
#pragma once

#include <cstddef>
#include <string>

class small_filesystem {
public:
    small_filesystem() = default;
    ~small_filesystem(); // unmounts and removes the directory
    small_filesystem(const small_filesystem&) = delete;
    small_filesystem& operator=(const small_filesystem&) = delete;

    // Mounts a file system that holds at most bytes of data (whole pages) on
    // a fresh directory. False with a reason where no mount can be made here.
    bool mount(std::size_t bytes, std::string& reason);

    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    bool mounted_ = false;
};
