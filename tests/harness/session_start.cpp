// Starting a session's program: the terminal, the line in the state asked
// for, the pipes, and the child that runs the program on the line.
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "emulator/pseudo_terminal.h"
#include "harness/child_setup.h"
#include "harness/program_session.h"
#include "harness/temporary_directory.h"
#include "launch/line_namespace.h"
#include "launch/program_launch.h"
#include "protocol/device_path.h"

namespace {

constexpr const char* strace_path = "/usr/bin/strace";

// Opens a pseudo-terminal pair for the user's terminal, cooked as a new
// terminal is, with output post-processing off and echo as asked.
bool open_terminal(int& master, int& slave, keyboard keys, std::string& error)
{
    pseudo_terminal pair;
    if (!open_pseudo_terminal(pair, error)) {
        return false;
    }
    const auto set_up = [keys](termios& settings) {
        if (keys != keyboard::echoing_terminal) {
            settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        }
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    };
    if (!change_terminal_settings(pair.slave, set_up, error)) {
        close_pseudo_terminal(pair);
        return false;
    }
    master = pair.master;
    slave = pair.slave;
    return true;
}

// Switches RTS/CTS flow control on the line on or off, as the driver may hold
// it before a program starts.
bool set_line_rts_cts(const emulator_line& line, bool on, std::string& error)
{
    return change_terminal_settings(
        line.slave,
        [on](termios& settings) {
            if (on) {
                settings.c_cflag |= CRTSCTS;
            } else {
                settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
            }
        },
        error);
}

// A Unix socket node: open() on it fails, whatever the caller's rights.
std::string make_socket_node(const std::string& directory)
{
    std::string path = directory + "/unopenable";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "program session: cannot make the socket node %s\n", path.c_str());
    }
    if (listener >= 0) {
        close(listener);
    }
    return path;
}

// Opens the line in the state asked for and names the node the program is
// to find at its device path.
bool set_up_line(emulator_line& line, const program_start& how, const std::string& scratch, std::string& node,
                 std::string& error)
{
    if (!emulator_line_open(line, how.line != line_state::cooked, error) ||
        !set_line_rts_cts(line, how.line == line_state::raw_with_rts_cts, error)) {
        return false;
    }
    node = how.line == line_state::unopenable_node ? make_socket_node(scratch) : line.slave_path;
    if (!how.other_line.empty()) {
        node = how.other_line;
    }
    if (how.line == line_state::read_only_node && fchmod(line.slave, 0444) != 0) {
        error = "cannot make " + line.slave_path + " read-only";
        return false;
    }
    return true;
}

// The command that runs the program: under strace, its writes recorded in
// the trace file with the time each began, and each fsync held, when asked.
std::vector<std::string> command_for(const std::string& program, const program_start& how,
                                     const std::string& trace_file)
{
    std::vector<std::string> command;
    if (how.traced) {
        // strace holds a call only when it traces it.
        const bool delayed = how.fsync_delay_milliseconds > 0;
        const std::string calls = delayed ? "trace=write,fsync" : "trace=write";
        command = {strace_path, "-qq", "-ttt", "-xx",         "-y", "-s",      "65536",
                   "-e",        calls, "-e",   "signal=none", "-o", trace_file};
        if (delayed) {
            command.insert(command.end(), {"-e", "inject=fsync:delay_enter=" +
                                                     std::to_string(how.fsync_delay_milliseconds * 1000)});
        }
    }
    command.push_back(program);
    command.insert(command.end(), how.arguments.begin(), how.arguments.end());
    return command;
}

// Whether the machine gives the session what it needs: the namespace that
// shows the line, and strace for a traced program. started when it does;
// failed when the check itself could not run.
start_result check_machine(const program_start& how, std::string& reason)
{
    switch (line_namespace_check(serial_device_path, reason)) {
    case line_namespace_support::available:
        break;
    case line_namespace_support::refused:
        return geteuid() != 0 ? start_result::needs_root : start_result::machine_lacks;
    case line_namespace_support::untried:
        return start_result::failed;
    }
    if (how.traced && access(strace_path, X_OK) != 0) {
        reason = "strace is not installed (apt-get install strace)";
        return start_result::machine_lacks;
    }
    return start_result::started;
}

// Closes both ends of a pipe that are still open.
void close_pipe(int (&ends)[2])
{
    for (int& end : ends) {
        if (end >= 0) {
            close(end);
            end = -1;
        }
    }
}

} // namespace

bool sessions_find_pseudo_terminals_by_name()
{
    return geteuid() == 0 || access(serial_device_path, F_OK) == 0;
}

std::string program_path(const char* name)
{
    return std::string(PLIXA_BIN_DIR) + "/" + name;
}

start_result program_session::start(const std::string& program, const program_start& how, std::string& reason)
{
    if (const start_result machine = check_machine(how, reason); machine != start_result::started) {
        return machine;
    }
    if (!how.working_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        directory = how.working_directory;
        own_directory_ = false;
    }
    keys_ = how.keys;
    trace_directory_ = make_temporary_directory("plixa-trace");
    if (!set_up_line(line, how, trace_directory_, line_node, reason) ||
        !open_terminal(terminal_master_, terminal_slave_, how.keys, reason)) {
        return start_result::failed;
    }
    terminal_at_start_ = terminal_settings();
    pace.start = std::chrono::steady_clock::now();

    int keyboard_pipe[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    if ((how.keys == keyboard::pipe && pipe2(keyboard_pipe, O_CLOEXEC) != 0) ||
        pipe2(error_pipe, O_CLOEXEC) != 0) {
        reason = "cannot make pipes";
        close_pipe(keyboard_pipe);
        return start_result::failed;
    }
    const child_setup setup{.terminal = terminal_slave_,
                            .keyboard = keyboard_pipe[0],
                            .errors = error_pipe[1],
                            .directory = directory,
                            .lowest_free_descriptor = how.lowest_free_descriptor,
                            .without_override_rights = how.line == line_state::read_only_node,
                            .without_namespace_rights = !how.may_make_namespaces,
                            .traced = how.traced,
                            .closed_descriptors = how.closed_descriptors,
                            .stty_fails = how.stty_fails,
                            .slow_stty = how.slow_stty,
                            .controlling_terminal = how.controlling_terminal,
                            .stand_ins = trace_directory_,
                            .place = how.place,
                            .scratch = trace_directory_ + "/place"};
    const auto prepare = [&setup](std::string& error) { return set_up_child(setup, error); };
    child_ =
        launch_on_line(line_node, serial_device_path, command_for(program, how, trace_directory_ + "/writes"),
                       prepare, invoking_user{}, reason);
    keyboard_ = keyboard_pipe[1];
    errors_ = error_pipe[0];
    keyboard_pipe[1] = -1;
    error_pipe[0] = -1;
    close_pipe(keyboard_pipe);
    close_pipe(error_pipe);
    fcntl(errors_, F_SETFL, O_NONBLOCK);
    if (child_ < 0) {
        exit_status_ = 127;
        return start_result::failed;
    }
    return start_result::started;
}
