// Temporary files that never outlast the program: each one is noted when it
// is made and forgotten when it is renamed into place or removed, and an
// ending signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT) that comes in between
// removes it, then ends the program by that signal as it would have ended
// without the removal. Whatever else caught the signal (the user's terminal
// given back) still runs after the removal. A signal that the program was
// started with ignored stays ignored. Works with or without a terminal.
#pragma once

#include <string>

// Notes the path of a temporary file just made, for removal at an ending
// signal. False with errno set (ENAMETOOLONG, ENOSPC) when it cannot be
// noted; the caller then removes the file itself.
bool note_temporary_file(const std::string& path);

// Removes a noted temporary file and forgets it.
void remove_temporary_file(const std::string& path);

// Renames a noted temporary file over to, and forgets it once renamed, with
// the ending signals held off in between, so that no signal removes a file
// that is already in place or leaves one behind. False with errno set when
// the rename fails, when the file is still noted.
bool rename_temporary_file(const std::string& path, const std::string& to);
