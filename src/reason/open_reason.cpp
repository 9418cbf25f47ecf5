// The wording of why a node or a file cannot be used.
#include "reason/open_reason.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read and write for the node's group, which serial ports give dialout.
constexpr mode_t group_read_write = S_IRGRP | S_IWGRP;

// The name of the account with this user number, or the number.
std::string user_name(uid_t uid)
{
    // The name found lies in buffer, so it is returned as a copy. A failed lookup and an account
    // without an entry both fall back to the number.
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 16384> buffer{};
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return entry.pw_name;
    }
    return std::to_string(uid);
}

// The name of a group, or its number where it has none.
std::string group_name(gid_t gid)
{
    group entry{};
    group* found = nullptr;
    // The call stores the group's whole member list here as well as its name, so a large group
    // needs the room. If it doesn't fit, the call fails and the number is returned.
    std::array<char, 65536> buffer{};
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return entry.gr_name;
    }
    return std::to_string(gid);
}

// The node's mode in the four octal digits ls -l's numbers use.
std::string octal_mode(mode_t mode)
{
    // The mask drops the file type and leaves at most four octal digits: a character device of
    // mode 020660 gives "0660".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

bool process_holds_group(gid_t gid)
{
    // The effective group is tested by itself because getgroups need not include it.
    if (getegid() == gid) {
        return true;
    }
    // With a size of 0, getgroups only returns how many groups there are, which sizes the list for
    // the second call.
    const int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int filled = getgroups(count, groups.data());
    // If the second call fails, filled is -1, the loop doesn't run and the group counts as not
    // held.
    for (int i = 0; i < filled; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

bool database_lists_user(gid_t gid, const std::string& user)
{
    passwd account{};
    passwd* account_found = nullptr;
    std::array<char, 16384> account_buffer{};
    // The account's own group is tested first, since a group's member list often leaves out the
    // users who have it as their primary group.
    if (getpwnam_r(user.c_str(), &account, account_buffer.data(), account_buffer.size(), &account_found) ==
            0 &&
        account_found != nullptr && account.pw_gid == gid) {
        return true;
    }
    group entry{};
    group* found = nullptr;
    std::array<char, 65536> buffer{};
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    // The member list ends with a null pointer, not with a count.
    for (char** listed = entry.gr_mem; listed != nullptr && *listed != nullptr; ++listed) {
        if (user == *listed) {
            return true;
        }
    }
    return false;
}

node_access find_node_access(const char* path)
{
    node_access access;
    // The real user names the person who ran the program, while the effective one below decides
    // whether it has root's rights. Both are set before the node is looked at, so they hold even
    // when stat fails.
    access.user = user_name(getuid());
    access.superuser = geteuid() == 0;
    struct stat status {};
    if (stat(path, &status) != 0) {
        return access;
    }
    access.node_known = true;
    access.mode = status.st_mode;
    access.group = group_name(status.st_gid);
    access.in_this_login = process_holds_group(status.st_gid);
    access.in_group_database = database_lists_user(status.st_gid, access.user);
    return access;
}

std::string port_permission_reason(int error_number, const char* path, const node_access& access)
{
    const std::string node = path;
    // Both bits are needed: mode 0660 passes, but 0640 leaves only the read bit, and joining the
    // group would not allow a read and write open.
    const bool group_may = (access.mode & group_read_write) == group_read_write;
    // In these cases joining the group or logging in again can't be shown to help, so the system's
    // words are given, with the node's mode and group where known.
    if (!access.node_known || access.superuser || !group_may || access.in_this_login) {
        const std::string words = system_reason(error_number);
        return access.node_known ? words + " (" + node + ": mode " + octal_mode(access.mode) + ", group " +
                                       access.group + ")"
                                 : words;
    }
    const std::string belongs = node + " belongs to the group " + access.group + ", ";
    if (access.in_group_database) {
        return belongs + "and you (" + access.user + ") are in it but this login is not yet: log in again";
    }
    return belongs + "and you (" + access.user + ") are not in it: join it with \"sudo adduser " +
           access.user + " " + access.group + "\", then log in again";
}

std::string port_open_reason(int error_number, const char* path)
{
    if (error_number == ENOENT) {
        return std::string("there is no port at ") + path +
               ": \"plixa_port --list\" shows the ports there are";
    }
    // Only a permission refusal has the node and the user databases looked up; other errors don't
    // depend on group membership.
    if (error_number == EACCES || error_number == EPERM) {
        return port_permission_reason(error_number, path, find_node_access(path));
    }
    return system_reason(error_number);
}

std::string system_reason(int error_number)
{
    // A failure that left no error number must still not read as "Success".
    return error_number != 0 ? std::strerror(error_number) : "the system gave no reason";
}
