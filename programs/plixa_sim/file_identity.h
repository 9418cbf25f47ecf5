// Where a file name leads: past symbolic links, also to a file that does not
// exist yet, so that two spellings of one file are known as one.
#pragma once

#include <string>

// The file that writing to path reaches: path as it stands when it is not a
// symbolic link; for a link, the file it leads to, followed through every
// further link even where the last one names a file that does not exist yet,
// as an absolute name. A chain of links that does not end (a loop) leaves
// path as it is.
std::string final_target(const std::string& path);

// True when two file names, existing or not, lead to the same file.
bool same_file(const std::string& first, const std::string& second);
