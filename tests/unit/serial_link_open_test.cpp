// Opening the link on a node named by the user: the node opened must be the
// one that was checked, or the line is left as it was.
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line/serial_link.h"

namespace {

// A pseudo-terminal that stands for the port; its far end is the line.
struct pseudo_terminal {
    int master = -1;
    std::string slave;
    pseudo_terminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            slave = ptsname(master);
        }
    }
    ~pseudo_terminal() { close(master); }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;
};

node_identity identity_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return {status.st_dev, status.st_ino};
}

// Whether the line still reads in lines, as a new terminal does: the line
// command has not run on it.
bool still_canonical(const pseudo_terminal& terminal)
{
    termios settings{};
    return tcgetattr(terminal.master, &settings) == 0 && (settings.c_lflag & ICANON) != 0;
}

TEST(SerialLinkOpen, TheNodeOpenedMustBeTheCheckedOneBeforeTheLineIsSetUp)
{
    const struct {
        const char* what;
        bool same_node; // the node checked is the one the path leads to now
    } cases[] = {
        {"the node checked", true},
        {"another node put in its place", false},
    };
    for (const auto& c : cases) {
        pseudo_terminal terminal;
        ASSERT_FALSE(terminal.slave.empty());
        const node_identity checked = identity_of(c.same_node ? terminal.slave : "/dev/null");
        const serial_link_options options{.hardware_flow_control = true,
                                          .leading_line_feed = false,
                                          .keep_terminal_settings = true,
                                          .program_name = "test",
                                          .device_path = terminal.slave.c_str(),
                                          .checked_node = &checked};
        serial_link link;
        testing::internal::CaptureStderr();
        const bool opened = serial_link_open(options, link);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, c.same_node) << c.what;
        EXPECT_EQ(errors, c.same_node ? "" : "test: changed since it was checked: " + terminal.slave + "\n")
            << c.what;
        EXPECT_EQ(still_canonical(terminal), !c.same_node)
            << c.what << ": the line is set up only when it is the checked node";
        EXPECT_EQ(link.read_side < 0 && link.write_side < 0, !c.same_node) << c.what;
        serial_link_close(link);
    }
}

} // namespace
