// What a session shows of its program: the settings of its terminal and
// line, its traced writes, the bytes it has not read, its working directory.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "harness/program_session.h"
#include "harness/strace_record.h"
#include "protocol/device_path.h"

namespace {

// Bytes in a terminal's input queue, not yet read; 0 for a closed one.
std::size_t unread_input(int descriptor)
{
    int count = 0;
    if (descriptor < 0 || ioctl(descriptor, FIONREAD, &count) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(count);
}

} // namespace

long program_session::controlling_terminal() const
{
    std::ifstream file("/proc/" + std::to_string(child_) + "/stat");
    std::string line;
    std::getline(file, line);
    // The fields after the parenthesised name, which may hold blanks.
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(name_end + 1));
    std::string state;
    long parent = 0;
    long group = 0;
    long session = 0;
    long terminal = -1;
    fields >> state >> parent >> group >> session >> terminal;
    return fields ? terminal : -1;
}

namespace {

// A file of /proc read whole, or what could be read of it: a process may end
// while it is read, which then reads as empty rather than as an error.
std::string proc_file_text(const std::string& path)
{
    std::string text;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return text;
    }
    char buffer[4096];
    for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(descriptor);
    return text;
}

} // namespace

std::vector<std::string> program_session::descendant_commands() const
{
    std::vector<std::string> processes = {std::to_string(child_)};
    std::vector<std::string> commands;
    for (std::size_t next = 0; next < processes.size(); ++next) {
        const std::string id = processes[next];
        std::istringstream children(proc_file_text("/proc/" + id + "/task/" + id + "/children"));
        for (std::string child; children >> child;) {
            processes.push_back(child);
            std::string command = proc_file_text("/proc/" + child + "/cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            commands.push_back(command);
        }
    }
    return commands;
}

termios program_session::terminal_settings() const
{
    termios settings{};
    tcgetattr(terminal_slave_, &settings);
    return settings;
}

termios program_session::line_settings() const
{
    termios settings{};
    tcgetattr(line.slave >= 0 ? line.slave : line.master, &settings);
    return settings;
}

std::vector<traced_write> program_session::traced_writes() const
{
    std::vector<traced_write> writes;
    for (const traced_call& call : traced_calls(trace_directory_ + "/writes")) {
        if (call.name == "write" && call.descriptor >= 0 && call.has_bytes) {
            writes.push_back({call.descriptor, call.path, call.bytes, call.microseconds});
        }
    }
    return writes;
}

std::vector<std::string> program_session::device_write_calls() const
{
    std::vector<std::string> calls;
    for (const traced_write& call : traced_writes()) {
        if (call.path == serial_device_path) {
            calls.push_back(call.bytes);
        }
    }
    return calls;
}

std::size_t program_session::line_bytes_unread() const
{
    return unread_input(line.slave);
}

std::size_t program_session::keys_unread() const
{
    return unread_input(terminal_slave_);
}

std::string program_session::file(const std::string& name) const
{
    std::ifstream stream(directory + "/" + name, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

bool program_session::file_exists(const std::string& name) const
{
    return std::filesystem::exists(directory + "/" + name);
}

void program_session::write_file(const std::string& name, std::string_view contents) const
{
    std::ofstream stream(directory + "/" + name, std::ios::binary);
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}
