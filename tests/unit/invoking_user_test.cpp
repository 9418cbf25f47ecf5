// The user who ran sudo, and giving up root for that user: the step that
// plixa_sim and plixa_port take before they run a program.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/needs_root.h"
#include "launch/invoking_user.h"
#include "unit/scratch_directory.h"

namespace {

// Checks how the user named by SUDO_UID and SUDO_GID is read, and how a process takes on that
// user's ids, for good or for file work alone. The reading runs in the test process itself, with
// environment_variable objects setting its input. The checks that change ids run in forked
// children through in_child, since a process that has given up root could not run the tests after
// it. Such a check returns 0 or the number of its failed step, which reaches the parent as the
// child's exit status.
constexpr uid_t other_uid = 65534;
constexpr gid_t other_gid = 65534;

// Sets or unsets one variable of the environment for as long as it lives.
struct environment_variable {
    std::string name;
    // A null value removes the variable, so that the "unset" cases do not see one inherited from
    // the sudo that started the tests.
    environment_variable(std::string variable, const char* value) : name(std::move(variable))
    {
        if (value != nullptr) {
            setenv(name.c_str(), value, 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    // The variable ends up unset whatever it held before, so later code in this process cannot
    // count on an inherited value.
    ~environment_variable() { unsetenv(name.c_str()); }
    environment_variable(const environment_variable&) = delete;
    environment_variable& operator=(const environment_variable&) = delete;
};

// The single group matters: check_become expects exactly one supplementary group, this one.
invoking_user other_user()
{
    return {.present = true,
            .uid = other_uid,
            .gid = other_gid,
            .groups = {other_gid},
            .name = account_name(other_uid),
            .home = "/nonexistent-home"};
}

// Runs the check in a child process, so that what it gives up stays with
// the child; the child's exit status is the number of the first check that
// failed, 0 when all held.
int in_child(int (*check)(const invoking_user& user, const std::string& directory), const invoking_user& user,
             const std::string& directory = "")
{
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be printed twice.
        _exit(check(user, directory));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 100 means that the child did not exit by itself, for example because a signal ended it; the
    // checks return at most 5.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(InvokingUser, IsTheOneSudoNamesWhenItIsNotRoot)
{
    NEEDS_ROOT("it becomes another user and gives root up, as plixa_sim and plixa_port do under sudo");
    // read and present differ on purpose: with both variables unset, or with uid 0, the reading
    // succeeds but yields no user. 99999999999 does not fit in 32 bits, and 4294967295 is the
    // uid_t value -1, which the id-setting calls take as "leave unchanged".
    const struct {
        const char* uid;
        const char* gid;
        bool read;
        bool present;
    } cases[] = {
        {nullptr, nullptr, true, false},   {"65534", "65534", true, true},
        {"0", "0", true, false},           {"0", "65534", true, false},
        {"12x", "5", false, false},        {"", "", false, false},
        {"65534", nullptr, false, false},  {"99999999999", "1", false, false},
        {"4294967295", "1", false, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.uid ? c.uid : "unset") + "/" + (c.gid ? c.gid : "unset");
        environment_variable uid("SUDO_UID", c.uid);
        environment_variable gid("SUDO_GID", c.gid);
        invoking_user user;
        std::string error;
        EXPECT_EQ(invoking_user_from_sudo(user, error), c.read) << what;
        EXPECT_EQ(user.present, c.present) << what;
        EXPECT_EQ(error.empty(), c.read) << what << ": " << error;
        if (c.present) {
            EXPECT_EQ(user.uid, other_uid) << what;
            EXPECT_EQ(user.gid, other_gid) << what;
            EXPECT_EQ(user.name, account_name(other_uid)) << what;
            EXPECT_FALSE(user.groups.empty()) << what;
        }
    }
}

int check_become(const invoking_user& user, const std::string&)
{
    std::string error;
    if (!become_invoking_user(user, error)) {
        return 1;
    }
    if (getuid() != other_uid || geteuid() != other_uid || getgid() != other_gid || getegid() != other_gid) {
        return 2;
    }
    gid_t groups[8];
    // getgroups fails with -1 when there are more than 8 groups, so root's groups left in place
    // also end here.
    if (getgroups(8, groups) != 1 || groups[0] != other_gid) {
        return 3;
    }
    // Either call would succeed if the saved user id were still 0, so success here is the failure.
    if (setuid(0) == 0 || seteuid(0) == 0) {
        return 4;
    }
    const char* home = std::getenv("HOME");
    const char* name = std::getenv("USER");
    if (home == nullptr || std::string(home) != user.home || name == nullptr ||
        std::string(name) != user.name) {
        return 5;
    }
    return 0;
}

int check_nobody_become(const invoking_user& user, const std::string&)
{
    std::string error;
    return become_invoking_user(user, error) && getuid() == 0 && geteuid() == 0 ? 0 : 1;
}

TEST(InvokingUser, BecomingTheUserGivesUpRootForGood)
{
    NEEDS_ROOT("it becomes another user and gives root up, as plixa_sim and plixa_port do under sudo");
    EXPECT_EQ(in_child(check_become, other_user()), 0);
    EXPECT_EQ(in_child(check_nobody_become, invoking_user{}), 0)
        << "a user that is not present changes nothing";
}

// The owner of a new file in directory, or -1.
long owner_of_new_file(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return -1;
    }
    std::fclose(file);
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_uid) : -1;
}

int check_act_on_files(const invoking_user& user, const std::string& directory)
{
    std::string error;
    if (!act_on_files_as(user, error)) {
        return 1;
    }
    // A new file belongs to the id used for file access; the next check shows that the effective
    // uid is still 0 all the same.
    if (owner_of_new_file(directory + "/as_user") != static_cast<long>(other_uid)) {
        return 2;
    }
    if (geteuid() != 0) {
        return 3;
    }
    act_on_files_as_root();
    return owner_of_new_file(directory + "/as_root") == 0 ? 0 : 4;
}

TEST(InvokingUser, ActingOnFilesAsTheUserKeepsRootForTheRest)
{
    NEEDS_ROOT("it becomes another user and gives root up, as plixa_sim and plixa_port do under sudo");
    scratch_directory scratch;
    // The directory is made by root, so the other user can create a file in it only once it is
    // open to everyone.
    chmod(scratch.path.c_str(), 0777);
    EXPECT_EQ(in_child(check_act_on_files, other_user(), scratch.path.string()), 0);
}

} // namespace
