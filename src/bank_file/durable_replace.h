// Replacing a file durably: the new contents go into a file beside the old
// one, which is synced to disk, renamed over the old one, and the directory
// synced, so that the path holds either the old file or the new one whole,
// through a crash or a power cut.
//
// The rule for rights: the new file takes the read and write bits (mode bits
// 0666) of the regular file it replaces and, where the process may give
// them, its owner and group. It never takes execute, set-user-ID,
// set-group-ID or sticky bits: the new file is text, whatever the old one
// was. A file that replaces none keeps the rights it was made with, which
// for a file made here are those of any new file (0666 less the umask).
#pragma once

#include <string>
#include <string_view>

// The directory a file lies in, "." for a bare name.
std::string directory_of(const std::string& path);

// Makes a new empty file beside path, named after it and hidden, with the
// rights of any new file, noted as a temporary file (bank_file/
// temporary_files.h) that an ending signal removes: the caller renames it
// with rename_temporary_file or removes it with remove_temporary_file.
// Returns its descriptor and sets temporary_path, or returns -1 with errno
// set and nothing made.
int create_file_beside(const std::string& path, std::string& temporary_path);

// Syncs the file on descriptor to disk, again when a signal interrupted the
// sync. False with errno set on failure.
bool sync_to_disk(int descriptor);

// Gives the new file on descriptor the rights of the file at replaced_path,
// by the rule above. False with errno set when they cannot be given.
bool take_rights_of_replaced(int descriptor, const std::string& replaced_path);

enum class rename_outcome { renamed_durably, rename_failed, directory_not_synced };

// Renames from over to, then syncs the directory of to, so that the new name
// outlasts a power cut; a file system that cannot sync a directory (EINVAL)
// keeps the rename as it can. On rename_failed nothing has changed; on
// directory_not_synced the rename is done. errno is set on either failure.
rename_outcome rename_durably(const std::string& from, const std::string& to);

// A new file on its way to replacing the file at path: made first, so that a
// path that cannot be replaced is known before anything is done for it.
struct file_replacement {
    std::string path;
    std::string temporary_path;
    int descriptor = -1;
};

// Makes the new file beside path. False with the reason when it cannot be
// made; nothing is then left to finish or abandon.
bool begin_replacement(const std::string& path, file_replacement& replacement, std::string& error);

// Writes the text into the new file, with the rights of the file it
// replaces, syncs it and renames it durably over path. Returns false with
// the reason, and the file at path as it was unless only the sync of its
// directory failed, when any step fails. The new file is closed and no
// temporary file is left either way.
bool finish_replacement(file_replacement& replacement, std::string_view text, std::string& error);

// Closes and removes the new file; path stays as it was.
void abandon_replacement(file_replacement& replacement);

// Replaces the file at path with the text, by the steps and the rule above:
// begin_replacement, then finish_replacement.
bool write_file_durably(const std::string& path, std::string_view text, std::string& error);
