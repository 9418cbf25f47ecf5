// Starts a program in a child process that sees the emulated line at the
// device path it was built with.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "launch/invoking_user.h"

// What the child does once it is in the line's namespace, just before the
// program is executed: its descriptors, directory, signals. Returns false
// with a reason to stop there.
using child_preparation = std::function<bool(std::string& error)>;

// Forks a child that enters the line's namespace (line_node shown at
// device_path), runs prepare, becomes the invoking user where one is present
// and executes the program as execute_program does. Returns the child's
// process id, or -1 with the reason when any of these steps failed; the
// child has then already been waited for.
pid_t launch_on_line(const std::string& line_node, const char* device_path,
                     const std::vector<std::string>& arguments, const child_preparation& prepare,
                     const invoking_user& user, std::string& error);

// Replaces this process with arguments[0], looked up in PATH when it holds
// no slash, with the whole list as its arguments. Returns only when that
// fails, with the reason.
void execute_program(const std::vector<std::string>& arguments, std::string& error);

// The status a shell reports for a child: its exit status, or 128 plus the
// number of the signal that ended it.
int exit_status_from_wait(int wait_status);
