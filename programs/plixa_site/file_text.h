// Whole files read into memory: a child's output, the inventory, the status
// file, a backup, the git files that init adds to.
#pragma once

#include <string>

// The whole contents of a descriptor's file, read from its start; what was
// read, where a read fails part-way.
std::string read_whole(int descriptor);

// Reads the whole file at path into text. False with errno set where it
// cannot be opened or read; ENOENT where there is none.
bool read_file_text(const std::string& path, std::string& text);
