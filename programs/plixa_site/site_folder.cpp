// The folder resolved with realpath and locked with flock on the folder
// itself, so that no lock file is ever left behind or committed.
#include "plixa_site/site_folder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plixa_site/git_commands.h"
#include "plixa_site/inventory.h"

bool resolve_site_folder(const std::string& path, std::string& folder, std::string& error)
{
    char* resolved = realpath(path.c_str(), nullptr);
    struct stat status {};
    if (resolved == nullptr || stat(resolved, &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = path + ": " + (resolved == nullptr ? std::strerror(errno) : "not a folder");
        std::free(resolved);
        return false;
    }
    folder = resolved;
    std::free(resolved);
    return true;
}

bool check_site_folder(const std::string& folder, std::string& error)
{
    struct stat status {};
    std::string complaint;
    if (!is_git_top(folder, complaint) || stat((folder + "/" + inventory_name).c_str(), &status) != 0) {
        // git's own words where it refuses the repository itself, as it
        // does one that another user owns.
        error =
            folder + ": " +
            (refuses_repository(complaint) ? complaint
                                           : "not a site folder: make it one with plixa_site init " + folder);
        return false;
    }
    return true;
}

bool lock_site_folder(const std::string& folder, std::string& error)
{
    // Kept open, and so locked, until the process ends; no child inherits it.
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        error = folder + ": " +
                (errno == EWOULDBLOCK ? std::string("busy: another backup of this site is running")
                                      : std::strerror(errno));
        close(descriptor);
        return false;
    }
    return true;
}

bool find_banks_program(std::string& path, std::string& error)
{
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        error = std::string("can't find this program's folder: ") + std::strerror(errno);
        return false;
    }
    std::string folder(self, static_cast<std::size_t>(length));
    path = folder.substr(0, folder.rfind('/') + 1) + "plixa_banks";
    if (access(path.c_str(), X_OK) != 0) {
        error = "can't run " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
