// Temporary files under the ending signals: removed, and the program ended
// by the signal, with or without the user's terminal taken over, in either
// order.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bank_file/durable_replace.h"
#include "line/user_terminal.h"
#include "unit/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// The order is varied because both the temporary file and the terminal need undoing when a signal
// arrives, and neither may depend on having been set up first.
enum class terminal_use { none, taken_over_first, taken_over_after };

// A pseudo-terminal whose far end a child takes as its standard input.
struct pseudo_terminal {
    int master = -1;
    std::string slave;
    pseudo_terminal()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program.
        // If any of the three steps fails, slave stays empty, which the test checks before it
        // forks.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            slave = ptsname(master);
        }
    }
    ~pseudo_terminal() { close(master); }
    // A copy would close the same descriptor a second time.
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;
};

// In the child: makes the temporary file beside path and takes over the
// terminal as use says, then sends itself the signal. Never returns.
[[noreturn]] void make_and_signal(const std::string& path, const std::string& terminal, terminal_use use,
                                  int signal_number)
{
    if (use != terminal_use::none) {
        const int slave = open(terminal.c_str(), O_RDWR);
        // The terminal has to be on descriptor 0 before it is taken over, as standard input is the
        // one in use. The exit codes 90, 91 and 92 tell the failing steps apart in the parent's
        // message.
        if (slave < 0 || dup2(slave, 0) < 0) {
            _exit(90);
        }
    }
    if (use == terminal_use::taken_over_first) {
        take_over_user_terminal();
    }
    std::string temporary;
    if (create_file_beside(path, temporary) < 0) {
        _exit(91);
    }
    if (use == terminal_use::taken_over_after) {
        take_over_user_terminal();
    }
    raise(signal_number);
    // Reached only if the signal did not end the process. _exit, unlike exit, runs no exit
    // handlers and flushes no output buffers inherited from the test program.
    _exit(92);
}

TEST(TemporaryFiles, AnEndingSignalRemovesThemAndEndsTheProgramByIt)
{
    const struct {
        const char* what;
        terminal_use use;
    } cases[] = {
        {"no terminal", terminal_use::none},
        {"the terminal taken over first", terminal_use::taken_over_first},
        {"the terminal taken over after", terminal_use::taken_over_after},
    };
    for (const auto& c : cases) {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(signal_number));
            scratch_directory directory;
            const std::string path = directory.file("banks");
            std::ofstream(path) << "old";
            pseudo_terminal terminal;
            ASSERT_FALSE(terminal.slave.empty());
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // This never returns, so the child cannot run on into the parent's checks or the
                // next case.
                make_and_signal(path, terminal.slave, c.use, signal_number);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // A handler that cleaned up and then called exit would fail here: the parent must see
            // death by the signal itself, not an exit code.
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), signal_number);
            // Counts the directory's entries: banks alone gives 1, a temporary file left beside it
            // would give 2.
            EXPECT_EQ(std::distance(fs::directory_iterator(directory.path), fs::directory_iterator()), 1)
                << "only the old file is left";
            EXPECT_EQ(read_text(path), "old");
            termios settings{};
            // The parent still holds the master, so the settings can be read after the child and
            // its end are gone. ICANON set means line-by-line input; without a takeover it was
            // simply never cleared.
            ASSERT_EQ(tcgetattr(terminal.master, &settings), 0);
            EXPECT_NE(settings.c_lflag & ICANON, 0u) << "the terminal given back";
        }
    }
}

} // namespace
