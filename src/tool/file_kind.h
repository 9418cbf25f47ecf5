// The kind of a file, as a message names it.
#pragma once

#include <string>

#include <sys/types.h>

// "a regular file", "a directory", "a character device", "a block device",
// "a FIFO", "a socket" or "a symbolic link", for a stat mode.
const char* kind_of_file(mode_t mode);

// The refusal of a file that is not a regular file: "cannot use PATH as
// ROLE: it is KIND, and ROLE must be a regular file"; empty for a regular
// file. ROLE is what the tool uses the file for, as "the memory file".
std::string not_regular_refusal(const std::string& path, const std::string& role, mode_t mode);
