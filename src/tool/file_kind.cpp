// The kind of a file, as a message names it.
#include "tool/file_kind.h"

#include <sys/stat.h>

// Turns a stat mode into a noun phrase with its article, which the refusal below sets into its
// sentence after "it is".
const char* kind_of_file(mode_t mode)
{
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    // Reached only for a mode from lstat or the like, since stat follows links.
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    return "a file of an unknown kind";
}

std::string not_regular_refusal(const std::string& path, const std::string& role, mode_t mode)
{
    if (S_ISREG(mode)) {
        // An empty result means no objection, so the text doubles as the verdict.
        return "";
    }
    return "cannot use " + path + " as " + role + ": it is " + kind_of_file(mode) + ", and " + role +
           " must be a regular file";
}
