// Running one test of this test program again as root through sudo.
#include "harness/root_rerun.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The variables that change how a test runs (CI turns skips into failures,
// the sanitizers' options, the folder for temporary files, the language),
// which sudo would otherwise drop.
constexpr const char* passed_variables[] = {"CI",     "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                            "TMPDIR", "LANG",         "LC_ALL"};

// The environment of the run as root: root's own, as in a login of root,
// without the variables by which sudo names its user. Under those, plixa_port
// and plixa_sim would take the test for one run through sudo by that user.
std::vector<std::string> root_environment()
{
    const passwd* root = getpwuid(0);
    std::vector<std::string> words = {"env", "-i",
                                      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                      std::string("HOME=") + (root != nullptr ? root->pw_dir : "/root")};
    for (const char* name : passed_variables) {
        if (const char* value = std::getenv(name); value != nullptr) {
            words.push_back(std::string(name) + "=" + value);
        }
    }
    return words;
}

// Runs the command with standard input on /dev/null and standard output
// and error into output; its wait status, or -1 when it could not start.
int run_capturing(const std::vector<std::string>& command, std::string& output)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        const int null_device = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(null_device, 0);
        dup2(pipe_ends[1], 1);
        dup2(pipe_ends[1], 2);
        std::vector<char*> argv;
        argv.reserve(command.size() + 1);
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    char buffer[4096];
    ssize_t count = 0;
    while (child > 0 &&
           ((count = read(pipe_ends[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))) {
        if (count > 0) {
            output.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(pipe_ends[0]);
    int status = -1;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child > 0 ? status : -1;
}

// The path of the running test program.
std::string this_program()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The reason GoogleTest printed for a skip: the lines after "Skipped" up
// to the line that names the skipped test.
std::string skip_reason_in(const std::string& output)
{
    const std::string marker = ": Skipped\n";
    const std::size_t at = output.find(marker);
    const std::size_t end = output.find("[  SKIPPED ]");
    if (at == std::string::npos || end == std::string::npos || end < at + marker.size()) {
        return "skipped as root too";
    }
    std::string reason = output.substr(at + marker.size(), end - at - marker.size());
    while (!reason.empty() && reason.back() == '\n') {
        reason.pop_back();
    }
    return reason;
}

} // namespace

bool sudo_without_password()
{
    std::string ignored;
    const int status = run_capturing({"sudo", "-n", "true"}, ignored);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

rerun_result rerun_test_as_root(const std::string& test_name)
{
    rerun_result result;
    const std::string program = this_program();
    if (program.empty() || !sudo_without_password()) {
        return result;
    }
    std::vector<std::string> command = {"sudo", "-n", "--"};
    const std::vector<std::string> environment = root_environment();
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {program, "--gtest_filter=" + test_name, "--gtest_color=no"});
    const int status = run_capturing(command, result.output);
    const bool ran = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                     result.output.find("[ RUN      ] " + test_name + "\n") != std::string::npos;
    if (!ran) {
        result.outcome = rerun_outcome::failed;
    } else if (result.output.find("[  SKIPPED ] " + test_name) != std::string::npos) {
        result.outcome = rerun_outcome::skipped;
        result.skip_reason = skip_reason_in(result.output);
    } else {
        result.outcome = rerun_outcome::passed;
    }
    return result;
}
