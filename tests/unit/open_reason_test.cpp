// The words for a port or a file that cannot be opened: which of the user's
// standings in the node's group leads to which advice, and when the system's
// own words are all there is to say.
#include <cerrno>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "reason/open_reason.h"

namespace {

// A port node of root:dialout, mode 0660, and the user alice outside it.
node_access dialout_port()
{
    // The cases below start from this node and change at most two fields, so a difference in the
    // expected words comes from that change alone.
    return node_access{.node_known = true,
                       .mode = S_IFCHR | 0660,
                       .group = "dialout",
                       .user = "alice",
                       .superuser = false,
                       .in_this_login = false,
                       .in_group_database = false};
}

TEST(OpenReason, APermissionRefusalSaysWhatTheUserCanDoAboutIt)
{
    const std::string denied = "Permission denied (/dev/ttyS0: mode 0660, group dialout)";
    const struct {
        const char* what;
        node_access access;
        std::string reason;
    } cases[] = {
        {"not in the group", dialout_port(),
         "/dev/ttyS0 belongs to the group dialout, and you (alice) are not in it: join it with \"sudo "
         "adduser "
         "alice dialout\", then log in again"},
        {"added to the group since this login began",
         [] {
             // The group database lists alice but this login's groups do not: a process keeps the
             // groups it got at login, so a new login is enough and "adduser" is left out.
             node_access access = dialout_port();
             access.in_group_database = true;
             return access;
         }(),
         "/dev/ttyS0 belongs to the group dialout, and you (alice) are in it but this login is not yet: log "
         "in "
         "again"},
        {"already in the group: joining would not help",
         [] {
             node_access access = dialout_port();
             // With both set, membership is not what stands in the way, so the expected text is
             // the system's words with the node's mode and group.
             access.in_this_login = access.in_group_database = true;
             return access;
         }(),
         denied},
        {"a group that may not read and write the node either",
         [] {
             node_access access = dialout_port();
             // Mode 0600 gives the group no bits, so joining dialout would open nothing. The text
             // shows 0600 without the S_IFCHR file type bits.
             access.mode = S_IFCHR | 0600;
             return access;
         }(),
         "Permission denied (/dev/ttyS0: mode 0600, group dialout)"},
        {"root, refused all the same",
         [] {
             node_access access = dialout_port();
             access.superuser = true;
             return access;
         }(),
         denied},
        {"a node whose status cannot be read",
         [] {
             node_access access = dialout_port();
             // Mode and group keep their dialout values here, yet none of them may appear in the
             // text once the status is unknown.
             access.node_known = false;
             return access;
         }(),
         "Permission denied"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(port_permission_reason(EACCES, "/dev/ttyS0", c.access), c.reason) << c.what;
    }
}

TEST(OpenReason, AMissingPortPointsToTheListAndAnythingElseGetsTheSystemsWords)
{
    // ENOENT alone gets advice here; EBUSY and EIO on the same path come back as the system's
    // plain words, without the path.
    EXPECT_EQ(port_open_reason(ENOENT, "/dev/ttyUSB3"),
              "there is no port at /dev/ttyUSB3: \"plixa_port --list\" shows the ports there are");
    EXPECT_EQ(port_open_reason(EBUSY, "/dev/ttyUSB3"), "Device or resource busy");
    EXPECT_EQ(port_open_reason(EIO, "/dev/ttyUSB3"), "Input/output error");
    EXPECT_EQ(system_reason(ENOSPC), "No space left on device");
    // Error number 0 would read "Success" in the C library's words, so it needs a text of its own.
    EXPECT_EQ(system_reason(0), "the system gave no reason") << "never \"Success\" for a failure";
}

} // namespace
