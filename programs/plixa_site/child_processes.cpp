// Children started by posix_spawn and waited for with sigtimedwait.
#include "plixa_site/child_processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts children with posix_spawn and waits for their ends without a signal handler. start_child
// turns a child_spec into file actions, attributes and the argument and environment vectors, and
// blocks SIGCHLD first if that is not yet done. wait_for_child relies on that block: a child that
// ends between its poll and its sleep leaves the signal pending, so the sleep ends at once. The
// mask saved at the block is handed to the children, and stop_child uses the same wait for its
// grace period.
extern char** environ;

namespace {

// Filled by hold_child_signals and read by spawn_with, so the first must have run before any child
// starts; start_child sees to that.
sigset_t mask_before; // the mask as plixa_site was started with it

bool child_signals_held = false;

std::vector<std::string> environment_with(const std::vector<std::string>& variables)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name keeps its '=', so that one name can't match the start of a longer one. With the
        // variable LC_ALL=C, the entry LC_ALL=en_US gives "LC_ALL=", matches and is left out,
        // while LC_ALLOW=1 would stay.
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& variable : variables) {
            replaced = replaced || variable.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    return environment;
}

// The pointers lead into the strings themselves, so the vector must outlive their use and must not
// change meanwhile. The null at the end is what marks the end of argv and envp for exec.
std::vector<char*> pointers_to(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The child's three standard descriptors, each given or /dev/null; standard
// error is ours where none is given.
bool add_descriptors(posix_spawn_file_actions_t& actions, const child_spec& spec)
{
    const int given[3] = {spec.input, spec.output, spec.errors};
    for (int target = 0; target < 3; ++target) {
        if (given[target] >= 0) {
            if (posix_spawn_file_actions_adddup2(&actions, given[target], target) != 0) {
                return false;
            }
        } else if (target < 2 &&
                   posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                                    target == 0 ? O_RDONLY : O_WRONLY, 0) != 0) {
            return false;
        }
    }
    return spec.directory.empty() ||
           posix_spawn_file_actions_addchdir_np(&actions, spec.directory.c_str()) == 0;
}

pid_t spawn_with(const child_spec& spec, posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes)
{
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) {
        sigaddset(&defaults, signal_number);
    }
    // Both the blocked mask and ignored signals survive an exec. Without these flags a child would
    // run with SIGCHLD blocked, and would go on ignoring, say, a SIGPIPE that plixa_site ignores.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (spec.own_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (spec.own_process_group) {
        // Group 0 means a new group numbered as the child's pid, which is why stop_child can reach
        // it as -child. A new session already brings a group of its own, so own_session goes
        // first.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setsigmask(&attributes, &mask_before);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    std::vector<std::string> arguments = spec.arguments;
    std::vector<std::string> environment = environment_with(spec.variables);
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp = pointers_to(environment);
    pid_t child = -1;
    const int failure = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    // posix_spawnp returns its error number rather than setting errno, and start_child takes the
    // reason from errno.
    errno = failure;
    return failure == 0 ? child : -1;
}

} // namespace

// Meant to run once: a second call would save a mask that already blocks SIGCHLD, and children
// would then start with that one.
void hold_child_signals()
{
    sigset_t child_signal;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_signal, &mask_before);
    child_signals_held = true;
}

// The specification needs at least one argument, since arguments[0] is both the program and the
// name in the message. The given descriptors stay open here and remain the caller's to close.
pid_t start_child(const child_spec& spec, std::string& error)
{
    if (!child_signals_held) {
        hold_child_signals();
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    pid_t child = -1;
    if (!add_descriptors(actions, spec) || (child = spawn_with(spec, actions, attributes)) < 0) {
        child = -1;
        error = std::string("can't start ") + spec.arguments[0] + ": " + std::strerror(errno);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return child;
}

pid_t wait_for_child(const std::vector<pid_t>& children, clock_type::time_point deadline, int& status)
{
    sigset_t child_signal;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    for (;;) {
        // Pending SIGCHLDs merge into one, so a single signal may stand for several ends and each
        // child is polled by pid. Another that has ended too is kept for the next call. The poll
        // comes before the deadline check, so an ended child is reported even when time is up.
        for (pid_t child : children) {
            pid_t ended = 0;
            while ((ended = waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            if (ended == child) {
                return child;
            }
        }
        const auto left = deadline - clock_type::now();
        if (left <= clock_type::duration::zero()) {
            return -1;
        }
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // 2.5 seconds left is 2500000000 ns, split into tv_sec 2 and tv_nsec 500000000; tv_nsec
        // has to stay below one second.
        const timespec wait{.tv_sec = static_cast<time_t>(nanoseconds / 1000000000),
                            .tv_nsec = static_cast<long>(nanoseconds % 1000000000)};
        // The result doesn't matter: after a signal, a timeout or an interruption the loop polls
        // again and works out the time left anew.
        sigtimedwait(&child_signal, nullptr, &wait);
    }
}

int stop_child(pid_t child, bool own_process_group)
{
    const pid_t target = own_process_group ? -child : child;
    kill(target, SIGTERM);
    int status = 0;
    if (wait_for_child({child}, clock_type::now() + std::chrono::seconds(2), status) == child) {
        if (own_process_group) {
            kill(target, SIGKILL); // what the group's leader left running
        }
        return status;
    }
    kill(target, SIGKILL);
    // This wait has no limit, as SIGKILL can be neither caught nor ignored.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string describe_wait_status(int status)
{
    if (WIFSIGNALED(status)) {
        // The short name comes without its SIG, so signal 9 gives "ended by signal SIGKILL"; a
        // signal without a name is given by number.
        const char* name = sigabbrev_np(WTERMSIG(status));
        return std::string("ended by signal ") +
               (name != nullptr ? std::string("SIG") + name : std::to_string(WTERMSIG(status)));
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

int anonymous_file(std::string& error)
{
    const char* folder = std::getenv("TMPDIR");
    std::string path =
        std::string(folder != nullptr && folder[0] == '/' ? folder : "/tmp") + "/plixa_site.XXXXXX";
    // mkostemp writes the chosen name over the X's in path, which unlink needs. O_CLOEXEC keeps
    // the descriptor out of other children; the child it is meant for gets it as a standard
    // descriptor through dup2, which drops that flag.
    const int descriptor = mkostemp(path.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error =
            "can't make a temporary file in " + path.substr(0, path.rfind('/')) + ": " + std::strerror(errno);
        return -1;
    }
    unlink(path.c_str());
    return descriptor;
}
