// Finding the user who ran sudo and becoming that user.
#include "launch/invoking_user.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// Reads a user or group number as sudo writes it: decimal digits only.
// False for anything else, or for a number no id can hold.
bool read_id(const char* text, unsigned long& id)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    id = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        const unsigned long digit = static_cast<unsigned long>(*c - '0');
        if (id > (std::numeric_limits<uid_t>::max() - 1 - digit) / 10) {
            return false;
        }
        id = id * 10 + digit;
    }
    return true;
}

// The account's name, home and supplementary groups, from the user and
// group databases; an account without an entry has only its own group.
void look_up_account(invoking_user& user)
{
    user.name = std::to_string(user.uid);
    user.groups = {user.gid};
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return;
    }
    user.name = entry.pw_name;
    user.home = entry.pw_dir;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) + 64);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<std::size_t>(count));
    user.groups = groups;
}

} // namespace

bool invoking_user_from_sudo(invoking_user& user, std::string& error)
{
    user = invoking_user{};
    const char* uid_text = std::getenv("SUDO_UID");
    const char* gid_text = std::getenv("SUDO_GID");
    if (getuid() != 0 || (uid_text == nullptr && gid_text == nullptr)) {
        return true;
    }
    unsigned long uid = 0;
    unsigned long gid = 0;
    if (!read_id(uid_text, uid) || !read_id(gid_text, gid)) {
        error = std::string("started by sudo, but SUDO_UID (") + (uid_text != nullptr ? uid_text : "unset") +
                ") and SUDO_GID (" + (gid_text != nullptr ? gid_text : "unset") +
                ") do not name a user and a group; the program would run as root";
        return false;
    }
    if (uid == 0) {
        return true;
    }
    user.present = true;
    user.uid = static_cast<uid_t>(uid);
    user.gid = static_cast<gid_t>(gid);
    look_up_account(user);
    return true;
}

bool check_not_set_id(const char* program, std::string& error)
{
    const auto refusal = [program](const char* kind, unsigned long effective, unsigned long real,
                                   const char* installed) {
        return std::string("its effective ") + kind + " (" + std::to_string(effective) +
               ") is not its real " + kind + " (" + std::to_string(real) + "), as when it is installed " +
               installed + ": nothing was run; run it with sudo instead, as 'sudo " + program + " ...'";
    };
    if (geteuid() != getuid()) {
        error = refusal("user", geteuid(), getuid(), "set-user-ID");
        return false;
    }
    if (getegid() != getgid()) {
        error = refusal("group", getegid(), getgid(), "set-group-ID");
        return false;
    }
    return true;
}

bool become_invoking_user(const invoking_user& user, std::string& error)
{
    if (!user.present) {
        return true;
    }
    if (setgroups(user.groups.size(), user.groups.data()) != 0 ||
        setresgid(user.gid, user.gid, user.gid) != 0 || setresuid(user.uid, user.uid, user.uid) != 0) {
        error = "cannot become the user " + user.name + ": " + std::strerror(errno);
        return false;
    }
    if (setuid(0) == 0 || geteuid() != user.uid || getegid() != user.gid) {
        error = "cannot give up root for the user " + user.name;
        return false;
    }
    if (!user.home.empty()) {
        setenv("HOME", user.home.c_str(), 1);
        setenv("USER", user.name.c_str(), 1);
        setenv("LOGNAME", user.name.c_str(), 1);
    }
    return true;
}

bool act_on_files_as(const invoking_user& user, std::string& error)
{
    if (!user.present) {
        return true;
    }
    if (setgroups(user.groups.size(), user.groups.data()) != 0) {
        error = "cannot take the groups of the user " + user.name + ": " + std::strerror(errno);
        return false;
    }
    setfsgid(user.gid);
    setfsuid(user.uid);
    // Each call returns the id in force before it: asking again for an
    // impossible id tells whether the change took.
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != user.uid ||
        static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != user.gid) {
        error = "cannot act on files as the user " + user.name;
        return false;
    }
    return true;
}

void act_on_files_as_root()
{
    if (geteuid() == 0) {
        setfsuid(0);
        setfsgid(0);
    }
}

std::string account_name(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return entry.pw_name;
    }
    return std::to_string(uid);
}
