// The kind of a file, as a message names it.
#pragma once

#include <sys/types.h>

// "a regular file", "a directory", "a character device", "a block device",
// "a FIFO", "a socket" or "a symbolic link", for a stat mode.
const char* kind_of_file(mode_t mode);
