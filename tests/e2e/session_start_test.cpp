// How a session's start sorts what stops it: a machine that cannot give the
// bench what it needs is a reason to skip a test; anything else, such as a
// program that cannot be executed, fails the test.
#include <string>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "harness/start_or_skip.h"
#include "launch/line_namespace.h"
#include "protocol/device_path.h"

namespace {

// A test body that starts a program that is not there.
void start_a_missing_program()
{
    program_session session;
    START_PATH_OR_SKIP(session, "/no/such/program", program_start{});
}

// In a child: takes away this process's right to make mount namespaces, then
// ends with the start's result as its exit status (100 when the right
// cannot be taken away).
[[noreturn]] void start_without_namespace_rights()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct rights[2] = {};
    constexpr unsigned sys_admin = 1U << CAP_SYS_ADMIN;
    if (syscall(SYS_capget, &header, rights) != 0) {
        _exit(100);
    }
    rights[0].effective &= ~sys_admin;
    rights[0].permitted &= ~sys_admin;
    if (syscall(SYS_capset, &header, rights) != 0) {
        _exit(100);
    }
    int result = 0;
    {
        program_session session;
        std::string reason;
        result = static_cast<int>(session.start(program_path("plixa_load"), program_start{}, reason));
    }
    _exit(result);
}

TEST(SessionStart, AProgramThatCannotBeExecutedFailsTheTest)
{
    NAMESPACE_OR_SKIP(serial_device_path, "no namespace can be made here");
    EXPECT_FATAL_FAILURE(start_a_missing_program(),
                         "the program session did not start: cannot execute /no/such/program: "
                         "No such file or directory");
}

TEST(SessionStart, NoRightToMakeTheNamespaceIsWhatTheMachineLacks)
{
    NEEDS_ROOT("only root can take its own namespace rights away");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        start_without_namespace_rights();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(start_result::machine_lacks));
}

} // namespace
