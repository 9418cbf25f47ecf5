// The child process that runs a program on the emulated line.
#include "launch/program_launch.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launch/line_namespace.h"

namespace {

// Lowest descriptor the child's report pipe is moved to, out of the way of
// the descriptors that a preparation sets up for the program.
constexpr int report_descriptor_floor = 64;

// In the child: tells the parent why the program was not started, and ends.
[[noreturn]] void fail_in_child(int report, const std::string& error)
{
    [[maybe_unused]] ssize_t ignored = write(report, error.data(), error.size());
    _exit(127);
}

// In the child: everything from the namespace to the program. The report
// pipe closes by itself when the program is executed.
[[noreturn]] void run_child(int report, const std::string& line_node, const char* device_path,
                            const std::vector<std::string>& arguments, const child_preparation& prepare,
                            const invoking_user& user)
{
    std::string error;
    if (!enter_line_namespace(line_node, device_path, error)) {
        fail_in_child(report, error);
    }
    if (prepare && !prepare(error)) {
        fail_in_child(report, error);
    }
    if (!become_invoking_user(user, error)) {
        fail_in_child(report, error);
    }
    execute_program(arguments, error);
    fail_in_child(report, error);
}

} // namespace

pid_t launch_on_line(const std::string& line_node, const char* device_path,
                     const std::vector<std::string>& arguments, const child_preparation& prepare,
                     const invoking_user& user, std::string& error)
{
    if (arguments.empty()) {
        error = "no program to run";
        return -1;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const int moved = fcntl(report[1], F_DUPFD_CLOEXEC, report_descriptor_floor);
        run_child(moved >= 0 ? moved : report[1], line_node, device_path, arguments, prepare, user);
    }
    close(report[1]);
    if (child < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        close(report[0]);
        return -1;
    }
    char buffer[512];
    ssize_t count = 0;
    do {
        count = read(report[0], buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    close(report[0]);
    if (count > 0) {
        error.assign(buffer, static_cast<std::size_t>(count));
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return child;
}

void execute_program(const std::vector<std::string>& arguments, std::string& error)
{
    if (arguments.empty()) {
        error = "no program to run";
        return;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    error = "cannot execute " + arguments[0] + ": " + std::strerror(errno);
}

int exit_status_from_wait(int wait_status)
{
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : 1;
}
