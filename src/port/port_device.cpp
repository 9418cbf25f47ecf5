// Reaching DEVICE and checking that PROGRAM may use it.
#include "port/port_device.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "port/own_terminal.h"
#include "port/port_lookup.h"
#include "reason/open_reason.h"
#include "tool/file_kind.h"

namespace {

// Where a symbolic link points, or empty for anything else.
std::string link_target(const std::string& path)
{
    // readlink adds no terminating null, so the string takes its length from the return value. A
    // path that is not a link makes it return -1, which gives the empty string.
    std::array<char, 4096> target{};
    const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
    return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

// DEVICE as the user knows it, and where it leads when that differs.
std::string named(const port_device& device)
{
    return device.resolved.empty() || device.resolved == device.given
               ? device.given
               : device.given + " (which leads to " + device.resolved + ")";
}

// The name of a group, or its number where it has none.
std::string group_name(gid_t gid)
{
    // The strings of entry point into buffer, so the name must be copied into the returned string
    // before this function ends. An unknown group also returns 0, but leaves found null, hence
    // both tests.
    group entry{};
    group* found = nullptr;
    std::array<char, 16384> buffer{};
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return entry.gr_name;
    }
    return std::to_string(gid);
}

} // namespace

// Only a usable result leaves device.node open, and the caller must then release it with
// close_port_device. The other results return with the node closed or never opened.
port_check open_port_device(const std::string& path, const invoking_user& user, const char* program,
                            port_device& device, std::string& error)
{
    // This forgets a node held from an earlier call without closing it, so device must come in
    // with none open.
    device = port_device{};
    device.given = path;
    const lookup_result lookup = reach_device(path, user, device.node, error);
    if (lookup != lookup_result::reached) {
        return lookup == lookup_result::refused ? port_check::refused : port_check::cannot_check;
    }
    // The kernel shows each open descriptor as a link to what it reached, so this reads the final
    // path after all links were followed: a link to /dev/ttyUSB0 gives "/dev/ttyUSB0". If it can't
    // be read, resolved stays empty and messages use the given name alone.
    device.resolved = link_target("/proc/self/fd/" + std::to_string(device.node));
    struct stat status {};
    // Asking the descriptor, not the path, ties the checks below to the node that was reached,
    // even if the path has since come to lead elsewhere.
    if (fstat(device.node, &status) != 0) {
        error = named(device) + ": " + std::strerror(errno);
        close_port_device(device);
        return port_check::refused;
    }
    if (!S_ISCHR(status.st_mode)) {
        error = named(device) + " is " + kind_of_file(status.st_mode) +
                ", not a serial port: DEVICE must be a character device";
        close_port_device(device);
        return port_check::refused;
    }
    // st_rdev is the number of the device the node stands for; st_dev would be that of the file
    // system holding the node.
    const std::string terminal = own_terminal_kind(status.st_rdev, program);
    if (!terminal.empty()) {
        error = named(device) + " is " + terminal + ": DEVICE must be the serial port of the device";
        close_port_device(device);
        return port_check::refused;
    }
    device.mode = status.st_mode;
    device.gid = status.st_gid;
    device.group = group_name(status.st_gid);
    device.group_held = process_holds_group(status.st_gid);
    return port_check::usable;
}

// Device and inode number together identify a node, whatever path leads to it. A status that can't
// be read on either side counts as a change, too.
bool check_port_bound(const port_device& device, const char* device_path, std::string& error)
{
    struct stat checked {};
    struct stat bound {};
    if (fstat(device.node, &checked) != 0 || stat(device_path, &bound) != 0 ||
        checked.st_dev != bound.st_dev || checked.st_ino != bound.st_ino) {
        error = named(device) + " changed while it was being set up; nothing was started";
        return false;
    }
    return true;
}

bool check_port_access(const port_device& device, const char* device_path, const invoking_user& user,
                       const std::string& user_name, std::string& error)
{
    // AT_EACCESS tests with the effective user and group; without it the real ones would be used.
    // Nothing is opened by the test.
    if (faccessat(AT_FDCWD, device_path, R_OK | W_OK, AT_EACCESS) == 0) {
        return true;
    }
    // Saved first, since building the strings below may change errno.
    const int error_number = errno;
    const std::string shown = named(device);
    if (error_number != EACCES && error_number != EPERM) {
        error = "can't open: " + shown + ": " + system_reason(error_number);
        return false;
    }
    // The node's group as the machine names it, from before a user namespace
    // could hide it. A user of sudo holds just the groups the database gives
    // them; anyone else holds those of their login.
    node_access access{.node_known = true,
                       .mode = device.mode,
                       .group = device.group,
                       .user = user_name,
                       .superuser = false,
                       .in_this_login = false,
                       .in_group_database = database_lists_user(device.gid, user_name)};
    // Under sudo both flags are thus equal, so port_permission_reason never gives such a user its
    // "log in again" wording for a group they are listed in.
    access.in_this_login = user.present ? access.in_group_database : device.group_held;
    const std::string& node = device.resolved.empty() ? device.given : device.resolved;
    error = "can't open: " + shown + ": " + port_permission_reason(error_number, node.c_str(), access);
    return false;
}

std::string port_device_name(const port_device& device)
{
    return named(device);
}

void close_port_device(port_device& device)
{
    // Setting node to -1 keeps a second call from closing a number that the system may have given
    // to another file by then.
    if (device.node >= 0) {
        close(device.node);
        device.node = -1;
    }
}
