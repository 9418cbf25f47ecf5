// The private mount namespace that puts the emulated line at the device path.
#include "launch/line_namespace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include "launch/invoking_user.h"
#include "launch/private_mounts.h"

namespace {

// Writes one short text into a file of /proc/self.
bool write_proc_file(const char* path, const std::string& text)
{
    const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    ssize_t count = -1;
    do {
        count = write(descriptor, text.data(), text.size());
    } while (count < 0 && errno == EINTR);
    const bool written = count == static_cast<ssize_t>(text.size());
    close(descriptor);
    return written;
}

// A user namespace in which the caller is root, with a mount namespace of its own.
bool enter_user_namespace(std::string& error)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        error = std::string("cannot make an unprivileged user namespace: ") + std::strerror(errno);
        return false;
    }
    if (!write_proc_file("/proc/self/setgroups", "deny") ||
        !write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        error = std::string("cannot map the user into its namespace: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Binds one entry of the original directory back into its copy: a directory
// onto an empty directory, a symbolic link made again, anything else onto an
// empty file.
bool bind_back(int original, const std::string& directory, const char* name)
{
    struct stat entry {};
    if (fstatat(original, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    const std::string copy = directory + "/" + name;
    if (S_ISLNK(entry.st_mode)) {
        char target[4096];
        const ssize_t length = readlinkat(original, name, target, sizeof target - 1);
        return length >= 0 &&
               symlink(std::string(target, static_cast<std::size_t>(length)).c_str(), copy.c_str()) == 0;
    }
    if (S_ISDIR(entry.st_mode)) {
        if (mkdir(copy.c_str(), 0755) != 0) {
            return false;
        }
    } else {
        const int placeholder = open(copy.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (placeholder < 0) {
            return false;
        }
        close(placeholder);
    }
    const std::string source = "/proc/self/fd/" + std::to_string(original) + "/" + name;
    return mount(source.c_str(), copy.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

// The directory in which the C library opens ptmx to make a pseudo-terminal
// and finds the slave sides in pts.
constexpr std::string_view pseudo_terminal_directory = "/dev";

// Whether an entry of the original directory is left out of its copy: the
// pseudo-terminal entries of /dev, which the copy gets of its own.
bool left_out(const std::string& directory, std::string_view name)
{
    return name == "." || name == ".." ||
           (directory == pseudo_terminal_directory && (name == "ptmx" || name == "pts"));
}

// Whether a pseudo-terminal can be made through the ptmx at path. The one
// made to find out is closed at once, which frees it.
bool can_make_pseudo_terminal(const std::string& path)
{
    const int master = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return false;
    }
    close(master);
    return true;
}

// Keeps the machine's pseudo-terminals in a copy of /dev: its devpts bound
// back at pts, and a ptmx node of the copy's own, open to all as a /dev's is.
// Opened, that node makes a pseudo-terminal in the devpts beside it, so that
// any user there can make one and those already open keep their names. (The
// machine's ptmx node, bound into the copy, would look for its devpts beside
// its own directory, not the copy's, and find none.) False where this
// process may not make device nodes, as in a user namespace.
bool keep_machine_pseudo_terminals(const std::string& directory, int original)
{
    const std::string ptmx = directory + "/ptmx";
    if (mknod(ptmx.c_str(), S_IFCHR | 0666, makedev(5, 2)) != 0) {
        return false;
    }
    if (chmod(ptmx.c_str(), 0666) == 0 && bind_back(original, directory, "pts") &&
        can_make_pseudo_terminal(ptmx)) {
        return true;
    }
    umount2((directory + "/pts").c_str(), MNT_DETACH);
    unlink(ptmx.c_str());
    return false;
}

// Gives a copy of /dev pseudo-terminals: the machine's where this process
// may, else a devpts instance of the copy's own with ptmx as the link into it
// that devpts expects, open to all.
bool add_pseudo_terminals(const std::string& directory, int original, std::string& error)
{
    if (keep_machine_pseudo_terminals(directory, original)) {
        return true;
    }
    const std::string pts = directory + "/pts";
    if (symlink("pts/ptmx", (directory + "/ptmx").c_str()) != 0 ||
        (mkdir(pts.c_str(), 0755) != 0 && errno != EEXIST) ||
        mount("devpts", pts.c_str(), "devpts", MS_NOSUID | MS_NOEXEC,
              "newinstance,ptmxmode=0666,mode=0600") != 0) {
        error = "cannot give " + directory + " pseudo-terminals in the namespace: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Covers a directory with a copy in which every original entry is bound
// back, in this namespace only.
bool copy_directory(const std::string& directory, int original, std::string& error)
{
    bool made = mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID, "mode=755") == 0;
    // The directory stream takes a duplicate of its own; a duplicate it could
    // not take is closed here.
    const int duplicate = made ? dup(original) : -1;
    DIR* entries = duplicate >= 0 ? fdopendir(duplicate) : nullptr;
    if (entries == nullptr && duplicate >= 0) {
        close(duplicate);
    }
    made = made && entries != nullptr;
    while (made) {
        const dirent* entry = readdir(entries);
        if (entry == nullptr) {
            break;
        }
        made = left_out(directory, entry->d_name) || bind_back(original, directory, entry->d_name);
    }
    if (entries != nullptr) {
        closedir(entries);
    }
    if (!made) {
        error = "cannot copy " + directory + " in the namespace: " + std::strerror(errno);
        return false;
    }
    return directory != pseudo_terminal_directory || add_pseudo_terminals(directory, original, error);
}

// Makes an empty node at a path that does not exist, in this namespace only:
// its directory is covered by a copy, and the node is added to the copy. The
// machine's own directory is never changed.
bool make_node(const std::string& path, std::string& error)
{
    const std::size_t slash = path.rfind('/');
    const std::string directory = path.substr(0, slash);
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) {
        error = "there is no node at " + path + " to show the line at";
        return false;
    }
    const int original = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (original < 0) {
        error = "there is no directory " + directory + " to show the line in";
        return false;
    }
    const bool copied = copy_directory(directory, original, error);
    close(original);
    if (!copied) {
        return false;
    }
    const int node = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (node < 0) {
        error = "cannot make a node at " + path + " in the namespace: " + std::strerror(errno);
        return false;
    }
    close(node);
    return true;
}

// Makes the mount namespace: root's own, or one in a user namespace of the
// caller's own.
bool enter_mount_namespace(std::string& error)
{
    if (geteuid() != 0) {
        return enter_user_namespace(error);
    }
    if (unshare(CLONE_NEWNS) != 0) {
        error = std::string("cannot make a mount namespace: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Binds the line over the device path, making a node there first where
// there is none.
bool show_line(int line, const std::string& line_path, const char* device_path, std::string& error)
{
    struct stat node {};
    if (stat(device_path, &node) != 0 && !(errno == ENOENT && make_node(device_path, error))) {
        if (error.empty()) {
            error = std::string("there is no node at ") + device_path + " to show the line at";
        }
        return false;
    }
    const std::string source = "/proc/self/fd/" + std::to_string(line);
    if (mount(source.c_str(), device_path, nullptr, MS_BIND, nullptr) != 0) {
        error =
            std::string("cannot bind ") + line_path + " over " + device_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Whether this process holds the capability to make mount namespaces and
// mounts. True where the kernel cannot tell.
bool may_administer_mounts()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return true;
    }
    return (data[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective & CAP_TO_MASK(CAP_SYS_ADMIN)) != 0;
}

} // namespace

bool enter_line_namespace(const std::string& line_path, const char* device_path, std::string& error)
{
    act_on_files_as_root();
    if (!enter_mount_namespace(error) || !make_mounts_private(error)) {
        return false;
    }
    // Held before the device directory may be copied: a path in /dev/pts
    // names the machine's pseudo-terminal only until the copy has its own.
    const int line = open(line_path.c_str(), O_PATH | O_CLOEXEC);
    if (line < 0) {
        error = "cannot find " + line_path + ": " + std::strerror(errno);
        return false;
    }
    const bool shown = show_line(line, line_path, device_path, error);
    close(line);
    return shown;
}

line_namespace_support line_namespace_check(const char* device_path, std::string& error)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return line_namespace_support::untried;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const bool entered = enter_line_namespace("/dev/null", device_path, error);
        if (!entered) {
            [[maybe_unused]] ssize_t ignored = write(report[1], error.data(), error.size());
        }
        _exit(entered ? 0 : 1);
    }
    const int fork_error = errno;
    close(report[1]);
    char buffer[512];
    ssize_t count = -1;
    while (child > 0 && (count = read(report[0], buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    int status = 1;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return line_namespace_support::available;
    }
    if (count > 0) {
        error.assign(buffer, static_cast<std::size_t>(count));
        return line_namespace_support::refused;
    }
    error = child < 0 ? std::string("cannot start a child: ") + std::strerror(fork_error)
                      : "the child that tries the namespace ended without a reason";
    return line_namespace_support::untried;
}

bool line_namespace_available(const char* device_path, std::string& error)
{
    return line_namespace_check(device_path, error) == line_namespace_support::available;
}

std::string line_namespace_advice(const char* program, const char* device_path)
{
    const std::string need = std::string("it needs a private mount namespace, so that the machine's own ") +
                             device_path + " is never touched, ";
    const std::string with_sudo =
        std::string("run it with sudo, as 'sudo ") + program +
        " ...'; the program then still runs as you, with your own user, group and groups";
    if (geteuid() != 0 && !root_is_mount_point()) {
        return need +
               "and in a chroot, whose root directory is not a mount point, the kernel lets no user "
               "make one: " +
               with_sudo;
    }
    if (geteuid() != 0) {
        return need +
               "and this machine does not let users make one (unprivileged user namespaces are "
               "not allowed everywhere: Ubuntu's AppArmor restricts them by default): " +
               with_sudo;
    }
    if (!may_administer_mounts()) {
        return need + "and this process may not make one: it lacks the CAP_SYS_ADMIN capability, "
                      "as in a restricted container";
    }
    if (!root_is_mount_point()) {
        return need + "and in this chroot it cannot make one without changing the machine's mounts too: "
                      "enter the chroot with a mount namespace of its own, as "
                      "'unshare --mount --propagation private chroot DIR', or make DIR a mount point "
                      "first, as 'mount --bind DIR DIR'";
    }
    return need + "and the system did not let this process make one, for the reason above";
}
