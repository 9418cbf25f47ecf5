// The user on whose behalf a program runs when it was started with sudo:
// the launcher sets up the namespace as root, then runs the program as that
// user, with their own user, group and groups, so that the files it writes
// are theirs and the device's access rights are checked for them.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

struct invoking_user {
    bool present = false; // false: the program runs as this process does
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // the supplementary groups of the group database
    std::string name;          // the account's name, or its number where it has none
    std::string home;          // empty where the account has no entry
};

// The user who ran sudo, when this process is root and SUDO_UID and
// SUDO_GID name someone other than root; else a user that is not present.
// Returns false with a message when those variables are set but do not
// name a user and group.
bool invoking_user_from_sudo(invoking_user& user, std::string& error);

// Whether this process runs with the rights of whoever started it. False,
// with a message for the user of program, where its effective user or group
// is not its real one, as in a copy installed set-user-ID or set-group-ID:
// such a copy would lend its owner's rights to anyone who runs it, where
// sudo asks who may and records it.
bool check_not_set_id(const char* program, std::string& error);

// Takes the user's groups, group and user for good, and HOME, USER and
// LOGNAME from their account. Returns false with the reason when any step
// fails or root could be regained; a user that is not present changes
// nothing.
bool become_invoking_user(const invoking_user& user, std::string& error);

// Takes the user's groups, and their user and group for file access alone:
// the files this process makes are then theirs and their rights decide what
// it may open, while it keeps root's other powers, such as making a
// namespace. A user that is not present changes nothing. Returns false with
// the reason when the change does not take.
bool act_on_files_as(const invoking_user& user, std::string& error);

// Takes back root's own file access in a process that acts on files as the
// user, as setting up a namespace needs; for any other process, nothing.
void act_on_files_as_root();

// The name of the account with this user number, or the number where the
// user database has none.
std::string account_name(uid_t uid);
