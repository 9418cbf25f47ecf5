/*
 * Starts a child with fork and exec, and follows it through the pid kept in side_process. A pid of
 * -1 means there is nothing to signal or reap; running() and stop() both restore it once the child
 * is gone.
 */
#include "harness/side_process.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool side_process::running()
{
    if (pid < 0) {
        return false;
    }
    pid_t ended = 0;
    do {
        ended = waitpid(pid, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    // WNOHANG gives 0 while the child lives. Forgetting a reaped pid keeps a later stop() from
    // signalling a process that reuses the number.
    if (ended == pid || ended < 0) {
        pid = -1;
        return false;
    }
    return true;
}

void side_process::stop(int signal_number)
{
    // kill() with -1 would signal every process the caller may signal.
    if (pid < 0) {
        return;
    }
    kill(pid, signal_number);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

bool start_side_process(side_process& process, const std::vector<std::string>& command,
                        const std::string& log, const std::string& directory,
                        const std::vector<std::string>& variables)
{
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0 ||
            (!directory.empty() && chdir(directory.c_str()) != 0)) {
            // The parent has already returned true, so a failed set-up shows only as exit status
            // 126.
            _exit(126);
        }
        for (const std::string& variable : variables) {
            // putenv keeps the pointer, which stays valid until exec; a PATH set here also steers
            // execvp.
            putenv(const_cast<char*>(variable.c_str()));
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    process.pid = child;
    return true;
}

bool on_path(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string file_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
