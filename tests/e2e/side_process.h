// Processes that a test runs beside the programs (a shell loop, a network
// serial server, its client), and the README's code blocks that it runs as
// they stand there.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// A process started by the test, stopped and reaped when it goes.
struct side_process {
    pid_t pid = -1;
    int status = -1; // as waitpid gives it, once reaped

    side_process() = default;
    side_process(const side_process&) = delete;
    side_process& operator=(const side_process&) = delete;
    ~side_process() { stop(SIGKILL); }

    bool running()
    {
        if (pid < 0) {
            return false;
        }
        pid_t ended = 0;
        do {
            ended = waitpid(pid, &status, WNOHANG);
        } while (ended < 0 && errno == EINTR);
        if (ended == pid || ended < 0) {
            pid = -1;
            return false;
        }
        return true;
    }

    // Sends the signal and waits for the end.
    void stop(int signal_number)
    {
        if (pid < 0) {
            return;
        }
        kill(pid, signal_number);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
};

// Starts the command in directory (where it is not empty) with the variables
// added to the environment, standard input from /dev/null and standard
// output and error into the file log. False when it cannot be started; a
// command that cannot be executed ends with status 127.
inline bool start_side_process(side_process& process, const std::vector<std::string>& command,
                               const std::string& log, const std::string& directory = {},
                               const std::vector<std::string>& variables = {})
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
            _exit(126);
        }
        for (const std::string& variable : variables) {
            putenv(const_cast<char*>(variable.c_str()));
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    process.pid = child;
    return true;
}

// Whether the program of this name is found on the PATH.
inline bool on_path(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A whole file; empty when it cannot be read.
inline std::string file_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The code blocks (lines indented by four blanks, the indent taken off) of
// the README's section with this heading, in order.
inline std::vector<std::string> readme_code_blocks(const std::string& heading)
{
    std::istringstream readme(file_text(std::string(PLIXA_SOURCE_DIR) + "/README.md"));
    std::vector<std::string> blocks;
    bool in_section = false;
    bool in_block = false;
    std::string line;
    while (std::getline(readme, line)) {
        if (line.starts_with("## ")) {
            in_section = line == "## " + heading;
            in_block = false;
            continue;
        }
        const bool code = in_section && line.starts_with("    ");
        if (code && !in_block) {
            blocks.emplace_back();
        }
        if (code) {
            blocks.back() += line.substr(4) + "\n";
        }
        in_block = code || (in_block && line.empty());
    }
    return blocks;
}

// The text with every occurrence of one piece replaced by another.
inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}
