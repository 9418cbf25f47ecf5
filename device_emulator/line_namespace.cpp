// The private mount namespace that puts the emulated line at the device path.
#include "line_namespace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes one short text into a file of /proc/self.
bool write_proc_file(const char* path, const std::string& text)
{
    const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    // The text must go in with a single write: the kernel accepts an ID map only once and whole,
    // so a short write counts as a failure.
    const bool written = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(descriptor);
    return written;
}

// A user namespace in which the caller is root, with a mount namespace of its own.
bool enter_user_namespace(std::string& error)
{
    // The IDs are read before unshare, because in the new namespace they show as the overflow ID
    // until the maps are written.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        error = std::string("no unprivileged user namespace here (") + std::strerror(errno) +
                "); run as root, or enable user namespaces (sysctl kernel.unprivileged_userns_clone=1)";
        return false;
    }
    // The order matters: without privilege the kernel refuses gid_map until setgroups is denied.
    // For user 1000 the line "0 1000 1" makes ID 0 inside stand for 1000 outside, for one ID.
    if (!write_proc_file("/proc/self/setgroups", "deny") ||
        !write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        error = std::string("cannot map the user into its namespace: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool enter_line_namespace(const std::string& line_path, const char* device_path, std::string& error)
{
    // Root may mount already and needs only its own mount namespace; any other user first gains
    // that right inside a user namespace.
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            error = std::string("cannot make a mount namespace: ") + std::strerror(errno);
            return false;
        }
    } else if (!enter_user_namespace(error)) {
        return false;
    }
    // Where the mounts are shared, the bind below would otherwise spread to the rest of the
    // system.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return false;
    }
    struct stat node {};
    // A bind mount needs an existing target and does not create one.
    if (stat(device_path, &node) != 0) {
        error = std::string("there is no node at ") + device_path + " to show the line at";
        return false;
    }
    if (mount(line_path.c_str(), device_path, nullptr, MS_BIND, nullptr) != 0) {
        error =
            std::string("cannot bind ") + line_path + " over " + device_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool line_namespace_available(const char* device_path, std::string& reason)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        reason = "cannot make a pipe";
        return false;
    }
    // The trial runs in a child because entering the namespaces would change the calling process
    // for good.
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        std::string error;
        const bool entered = enter_line_namespace("/dev/null", device_path, error);
        if (!entered) {
            [[maybe_unused]] ssize_t ignored = write(report[1], error.data(), error.size());
        }
        // _exit leaves the parent's exit handlers and its copied, unflushed output alone.
        _exit(entered ? 0 : 1);
    }
    // The parent's write end must be closed before the read: a child that succeeds writes nothing,
    // and the read returns 0 only once no write end is open.
    close(report[1]);
    char buffer[512];
    const ssize_t count = child > 0 ? read(report[0], buffer, sizeof buffer) : -1;
    close(report[0]);
    int status = 1;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    reason = count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : "cannot start a child";
    return false;
}
