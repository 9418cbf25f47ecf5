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
#include <sys/wait.h>
#include <unistd.h>

#include "launch/invoking_user.h"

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

// Makes an empty node at a path that does not exist, in this namespace only:
// its directory is covered by a copy in which every original entry is bound
// back, and the node is added to the copy. The machine's own directory is
// never changed.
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
        const std::string_view name = entry->d_name;
        made = name == "." || name == ".." || bind_back(original, directory, entry->d_name);
    }
    if (entries != nullptr) {
        closedir(entries);
    }
    close(original);
    const int node = made ? open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600) : -1;
    if (node < 0) {
        error = "cannot make a node at " + path + " in the namespace: " + std::strerror(errno);
        return false;
    }
    close(node);
    return true;
}

} // namespace

bool enter_line_namespace(const std::string& line_path, const char* device_path, std::string& error)
{
    act_on_files_as_root();
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            error = std::string("cannot make a mount namespace: ") + std::strerror(errno);
            return false;
        }
    } else if (!enter_user_namespace(error)) {
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return false;
    }
    struct stat node {};
    if (stat(device_path, &node) != 0 && !(errno == ENOENT && make_node(device_path, error))) {
        if (error.empty()) {
            error = std::string("there is no node at ") + device_path + " to show the line at";
        }
        return false;
    }
    if (mount(line_path.c_str(), device_path, nullptr, MS_BIND, nullptr) != 0) {
        error =
            std::string("cannot bind ") + line_path + " over " + device_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

line_namespace_support line_namespace_check(const char* device_path, std::string& reason)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return line_namespace_support::untried;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        std::string error;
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
        reason.assign(buffer, static_cast<std::size_t>(count));
        return line_namespace_support::refused;
    }
    reason = child < 0 ? std::string("cannot start a child: ") + std::strerror(fork_error)
                       : "the child that tries the namespace ended without a reason";
    return line_namespace_support::untried;
}

bool line_namespace_available(const char* device_path, std::string& reason)
{
    return line_namespace_check(device_path, reason) == line_namespace_support::available;
}

std::string line_namespace_advice(const char* program, const char* device_path)
{
    const std::string need = std::string("it needs a private mount namespace, so that the machine's own ") +
                             device_path + " is never touched, ";
    if (geteuid() == 0) {
        return need + "and this process may not make one: it lacks the CAP_SYS_ADMIN capability, "
                      "as in a restricted container";
    }
    return need +
           "and this machine does not let users make one (unprivileged user namespaces are "
           "not allowed everywhere: Ubuntu's AppArmor restricts them by default): run it with "
           "sudo, as 'sudo " +
           program + " ...'; the program then still runs as you, with your own user, group and groups";
}
