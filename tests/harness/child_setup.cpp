// The session's child, set up for the program.
#include "harness/child_setup.h"

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <linux/capability.h>

#include "protocol/device_path.h"

namespace {

// Makes the terminal the controlling terminal of a new session (unless the
// session is to have none), standard input (unless keys come from a pipe)
// and output; standard error the pipe.
void take_terminal(const child_setup& setup)
{
    setsid();
    if (setup.controlling_terminal) {
        ioctl(setup.terminal, TIOCSCTTY, 0);
    }
    dup2(setup.keyboard >= 0 ? setup.keyboard : setup.terminal, 0);
    dup2(setup.terminal, 1);
    dup2(setup.errors, 2);
}

// Fills every descriptor from 3 up to, not including, the given one, raising
// the process's limit where it is lower.
void occupy_descriptors(int lowest_free)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = static_cast<rlim_t>(lowest_free) + 64;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int spare = open("/dev/null", O_RDONLY);
    for (int descriptor = 3; descriptor < lowest_free; ++descriptor) {
        if (descriptor != spare) {
            dup2(spare, descriptor);
        }
    }
    if (spare >= lowest_free) {
        close(spare);
    }
}

// Removes the rights that let root open a node against its mode bits, for
// this process and every program it executes.
void drop_override_rights()
{
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0);
}

// Removes the right to make mount namespaces from every program this
// process executes.
void drop_namespace_rights()
{
    prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0);
}

// Writes a file, executable, with the text.
bool write_script(const std::string& path, const std::string& text)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (file < 0) {
        return false;
    }
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(file) == 0 && written;
}

// Puts a stand-in at /bin/stty, in the child's own mount namespace only: one
// that fails, or one that waits 5 seconds when the slow word is among its
// arguments and then runs the machine's stty, which is bound at a path of
// its own first.
bool replace_stty(const child_setup& setup, std::string& error)
{
    if (setup.stty_fails && mount("/bin/false", "/bin/stty", nullptr, MS_BIND, nullptr) != 0) {
        error = "cannot put /bin/false at /bin/stty";
        return false;
    }
    if (setup.slow_stty.empty()) {
        return true;
    }
    const std::string real = setup.stand_ins + "/real-stty";
    const std::string slow = setup.stand_ins + "/slow-stty";
    if (!write_script(real, "") || mount("/bin/stty", real.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        !write_script(slow, "#!/bin/sh\ncase \" $* \" in *' " + setup.slow_stty +
                                " '*) sleep 5 ;; esac\nexec " + real + " \"$@\"\n") ||
        mount(slow.c_str(), "/bin/stty", nullptr, MS_BIND, nullptr) != 0) {
        error = "cannot put a slow stty at /bin/stty";
        return false;
    }
    return true;
}

} // namespace

bool set_up_child(const child_setup& setup, std::string& error)
{
    take_terminal(setup);
    if (setup.lowest_free_descriptor > 3) {
        occupy_descriptors(setup.lowest_free_descriptor);
    }
    for (const int descriptor : setup.closed_descriptors) {
        close(descriptor);
    }
    if (!enter_program_place(setup.place, serial_device_path, setup.scratch, error)) {
        return false;
    }
    if (chdir(setup.directory.c_str()) != 0) {
        error = "cannot enter " + setup.directory;
        return false;
    }
    // Only in the child's own mount namespace: the machine's stty stays.
    if (!replace_stty(setup, error)) {
        return false;
    }
    if (setup.without_override_rights) {
        drop_override_rights();
    }
    if (setup.without_namespace_rights) {
        drop_namespace_rights();
    }
    if (setup.traced) {
        // The leak checker cannot run under a tracer; the other checks still do.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }
    return true;
}
