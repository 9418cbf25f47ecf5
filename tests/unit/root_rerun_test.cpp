// A test run again as root through sudo: what its output and status come
// to, against stand-ins for sudo that answer as sudo and GoogleTest would.
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/root_rerun.h"
#include "unit/scratch_directory.h"

namespace {

const std::string test_name = "Suite.Name";

// Puts a stand-in for sudo, running this shell script, first on PATH while
// it lives; an empty script leaves no sudo at all on PATH.
class sudo_stand_in {
public:
    explicit sudo_stand_in(const std::string& script)
    {
        if (const char* path = std::getenv("PATH"); path != nullptr) {
            old_path_ = path;
        }
        if (!script.empty()) {
            const std::string sudo = folder_.file("sudo");
            std::ofstream(sudo) << "#!/bin/sh\n" << script;
            chmod(sudo.c_str(), 0755);
        }
        setenv("PATH", folder_.path.c_str(), 1);
    }
    ~sudo_stand_in() { setenv("PATH", old_path_.c_str(), 1); }
    sudo_stand_in(const sudo_stand_in&) = delete;
    sudo_stand_in& operator=(const sudo_stand_in&) = delete;
    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    scratch_directory folder_;
    std::string old_path_;
};

// A stand-in that lets `sudo -n true` through, then prints this for the
// test run and ends as the shell command given.
std::string answering(const std::string& output, const std::string& ending)
{
    return "[ \"$2\" = true ] && exit 0\nprintf '%s' '" + output + "'\n" + ending + "\n";
}

TEST(RootRerun, TheOutcomeIsWhatTheRunAsRootReported)
{
    const std::string ran = "[ RUN      ] " + test_name + "\n";
    const struct {
        const char* what;
        std::string script;
        rerun_outcome outcome;
        std::string skip_reason;
    } cases[] = {
        {"no sudo installed", "", rerun_outcome::no_sudo, ""},
        {"sudo asks a password", "exit 1\n", rerun_outcome::no_sudo, ""},
        {"passed", answering(ran + "[       OK ] " + test_name + " (1 ms)\n", "exit 0"),
         rerun_outcome::passed, ""},
        {"failed", answering(ran + "x.cpp:9: Failure\n[  FAILED  ] " + test_name + "\n", "exit 1"),
         rerun_outcome::failed, ""},
        {"skipped as root too, for a tool missing",
         answering(ran + "x.cpp:5: Skipped\nstrace is not installed\n\n[  SKIPPED ] " + test_name +
                       " (0 ms)\n",
                   "exit 0"),
         rerun_outcome::skipped, "strace is not installed"},
        {"no test of that name ran", answering("[==========] 0 tests from 0 test suites ran.\n", "exit 0"),
         rerun_outcome::failed, ""},
        {"ended by a signal", answering(ran, "kill -9 $$"), rerun_outcome::failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const sudo_stand_in sudo(c.script);
        const rerun_result result = rerun_test_as_root(test_name);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.skip_reason, c.skip_reason);
    }
}

TEST(RootRerun, TheRunAsRootIsOfThisTestAloneInRootsOwnEnvironmentWithTheVariablesThatShapeIt)
{
    const sudo_stand_in sudo(
        "[ \"$2\" = true ] && exit 0\nprintf '%s\\n' \"$@\" >\"${0%/*}/arguments\"\nexit 1\n");
    setenv("CI", "yes", 1);
    setenv("SUDO_UID", "1000", 1);
    rerun_test_as_root(test_name);
    unsetenv("CI");
    unsetenv("SUDO_UID");
    const std::string arguments = read_text(sudo.file("arguments"));
    EXPECT_TRUE(arguments.starts_with("-n\n--\nenv\n-i\n")) << "only what is named: " << arguments;
    EXPECT_NE(arguments.find("\nCI=yes\n"), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find("SUDO_"), std::string::npos) << arguments;
    EXPECT_NE(arguments.find("\n--gtest_filter=" + test_name + "\n"), std::string::npos) << arguments;
}

} // namespace
