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
    if (setup.stty_fails && mount("/bin/false", "/bin/stty", nullptr, MS_BIND, nullptr) != 0) {
        error = "cannot put /bin/false at /bin/stty";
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
