// The namespace that shows the emulated line at a device path, also where
// the machine has no node at that path (a build for an adapter that is not
// plugged in), and where the copy of /dev made for it still gives
// pseudo-terminals.
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "emulator/emulator_line.h"
#include "emulator/pseudo_terminal.h"
#include "harness/start_or_skip.h"
#include "launch/line_namespace.h"

namespace {

// Whether the copy of /dev keeps the machine's pseudo-terminals, so that
// those made outside are still found by their names inside: where the
// namespace may make device nodes, as root's may.
bool machine_pseudo_terminals_kept()
{
    return geteuid() == 0;
}

// In a child: shows the line at path, then checks from inside what a
// program there would need: the line at path, /dev/null, a new
// pseudo-terminal and, where names_kept, the line by its own name too (as
// plixa_port, run there, would look a link to it up), and a pseudo-terminal
// made by another user where the test runs as root (inside a user's own
// namespace the user counts as root, but may become no one else). Exit 0
// when all holds; the reason otherwise.
[[noreturn]] void use_line_in_namespace(const std::string& line_path, const std::string& path,
                                        bool names_kept, bool as_root, int report)
{
    std::string error;
    if (!enter_line_namespace(line_path, path.c_str(), error)) {
        [[maybe_unused]] ssize_t ignored = write(report, error.data(), error.size());
        _exit(2);
    }
    const int device = open(path.c_str(), O_WRONLY | O_NOCTTY);
    const bool sent = device >= 0 && write(device, "through\n", 8) == 8;
    const int null_device = open("/dev/null", O_WRONLY);
    pseudo_terminal pair;
    const bool pty_made = open_pseudo_terminal(pair, error);
    const bool line_named = !names_kept || access(line_path.c_str(), F_OK) == 0;
    if (!line_named) {
        error = line_path + ", made outside, is not found inside";
        [[maybe_unused]] ssize_t ignored = write(report, error.data(), error.size());
    }
    // A program run there as another user, as under sudo, makes its own too.
    bool pty_made_as_user = true;
    if (as_root) {
        const gid_t nobody = 65534;
        pseudo_terminal users_pair;
        const bool became_nobody = setgroups(1, &nobody) == 0 && setresgid(nobody, nobody, nobody) == 0 &&
                                   setresuid(nobody, nobody, nobody) == 0;
        if (!became_nobody) {
            error = std::string("cannot become nobody: ") + std::strerror(errno);
        }
        pty_made_as_user = became_nobody && open_pseudo_terminal(users_pair, error);
        if (!pty_made_as_user) {
            error = "no pseudo-terminal for another user inside: " + error;
            [[maybe_unused]] ssize_t ignored = write(report, error.data(), error.size());
        }
    }
    _exit(sent && null_device >= 0 && pty_made && line_named && pty_made_as_user ? 0 : 1);
}

TEST(LineNamespace, AMissingDeviceNodeIsMadeInsideTheNamespaceOnly)
{
    std::string reason;
    NAMESPACE_OR_SKIP("/dev/null", "no namespace can be made here");
    const std::string path = "/dev/plixa-test-line-" + std::to_string(getpid());
    ASSERT_NE(access(path.c_str(), F_OK), 0) << path << " exists already";
    emulator_line line;
    ASSERT_TRUE(emulator_line_open(line, true, reason)) << reason;

    const bool names_kept = machine_pseudo_terminals_kept();
    const bool as_root = geteuid() == 0;
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        use_line_in_namespace(line.slave_path, path, names_kept, as_root, report[1]);
    }
    close(report[1]);
    char buffer[512];
    const ssize_t count = read(report[0], buffer, sizeof buffer);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << (count > 0 ? std::string(buffer, static_cast<std::size_t>(count))
                      : "the line, /dev/null or a new pseudo-terminal were not there");

    std::string received;
    for (int tries = 0; tries < 100 && received.size() < 8; ++tries) {
        char bytes[64];
        const ssize_t got = read(line.master, bytes, sizeof bytes);
        if (got > 0) {
            received.append(bytes, static_cast<std::size_t>(got));
        } else {
            usleep(10000);
        }
    }
    EXPECT_EQ(received, "through\n");
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the machine's own directory is unchanged";
    emulator_line_close(line);
}

} // namespace
