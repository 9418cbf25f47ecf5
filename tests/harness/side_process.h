// Processes that a test runs beside the programs (a shell loop, a network
// serial server, its client), and the small file and PATH look-ups that go
// with them.
#pragma once

#include <string>
#include <vector>

#include <csignal>
#include <sys/types.h>

// A process started by the test, stopped and reaped when it goes.
struct side_process {
    pid_t pid = -1;
    int status = -1; // as waitpid gives it, once reaped

    side_process() = default;
    side_process(const side_process&) = delete;
    side_process& operator=(const side_process&) = delete;
    ~side_process() { stop(SIGKILL); }

    bool running();

    // Sends the signal and waits for the end.
    void stop(int signal_number);
};

// Starts the command in directory (where it is not empty) with the variables
// added to the environment, standard input from /dev/null and standard
// output and error into the file log. False when it cannot be started; a
// command that cannot be executed ends with status 127.
bool start_side_process(side_process& process, const std::vector<std::string>& command,
                        const std::string& log, const std::string& directory = {},
                        const std::vector<std::string>& variables = {});

// Whether the program of this name is found on the PATH.
bool on_path(const std::string& name);

// A whole file; empty when it cannot be read.
std::string file_text(const std::string& path);
