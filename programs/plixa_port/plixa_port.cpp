// plixa_port: runs one of the PLIXA serial utilities on any serial port.
// DEVICE is bind-mounted over the device path the utilities were built with,
// in a private mount namespace, and PROGRAM runs there as a child that
// plixa_port waits for; under sudo it runs as the user who ran sudo.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "launch/invoking_user.h"
#include "launch/line_namespace.h"
#include "launch/program_launch.h"
#include "plixa_port/port_list.h"
#include "plixa_port/port_options.h"
#include "plixa_port/port_state.h"
#include "plixa_port/program_run.h"
#include "port/port_device.h"
#include "protocol/device_path.h"
#include "tool/command_line.h"

namespace {

constexpr int status_cannot_set_up = 1;
constexpr int status_cannot_start = 127;

// Prints one message of plixa_port on standard error.
void report(const std::string& error)
{
    std::fprintf(stderr, "plixa_port: %s\n", error.c_str());
}

// Prints the serial ports found, as the table or as JSON. Standard output
// is closed here, so that a list that could not be written out is a failure.
int list_ports(bool json)
{
    const auto list = json ? serial_port_list_json : serial_port_list_text;
    std::fputs(list(find_serial_ports(""), find_serial_port_names(""), serial_device_path).c_str(), stdout);
    if (std::fclose(stdout) != 0) {
        report(std::string("cannot write the list: ") + std::strerror(errno));
        return status_cannot_set_up;
    }
    return 0;
}

// Shows DEVICE at the device path in a namespace of this process's own,
// then gives up root for the invoking user and checks that they may use
// it. Returns false with the message printed.
bool set_up_port(port_state& state)
{
    const std::string user_name = state.user.present ? state.user.name : account_name(getuid());
    std::string error;
    if (!line_namespace_available(serial_device_path, error)) {
        report("cannot show " + state.device.given + " at " + serial_device_path + ": " + error);
        report(line_namespace_advice("plixa_port", serial_device_path));
        return false;
    }
    if (!enter_line_namespace(state.device.resolved, serial_device_path, error) ||
        !check_port_bound(state.device, serial_device_path, error) ||
        !become_invoking_user(state.user, error) ||
        !check_port_access(state.device, serial_device_path, state.user, user_name, error)) {
        report(error);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    static port_state state;
    std::string error;
    if (!check_not_set_id("plixa_port", error)) {
        report(error);
        return status_cannot_set_up;
    }
    if (!parse_port_options(std::vector<std::string>(argv + 1, argv + argc), state.options, error)) {
        report_bad_command_line("plixa_port", error);
        return status_bad_command_line;
    }
    if (answer_tool_help_or_version(state.options.help, state.options.version, port_help_text,
                                    port_version_text)) {
        return 0;
    }
    if (state.options.list) {
        return list_ports(state.options.json);
    }
    if (!invoking_user_from_sudo(state.user, error)) {
        report(error);
        return status_cannot_set_up;
    }
    const port_check device =
        open_port_device(state.options.device, state.user, "plixa_port", state.device, error);
    if (device != port_check::usable) {
        report(error);
        return device == port_check::refused ? status_bad_command_line : status_cannot_set_up;
    }
    if (!set_up_port(state)) {
        return status_cannot_set_up;
    }
    const program_outcome outcome = run_program(state.options.program, error);
    if (!outcome.started) {
        report("cannot start " + state.options.program[0] + ": " + error);
        return status_cannot_start;
    }
    if (outcome.signalled) {
        end_by_signal(outcome.status);
    }
    if (outcome.status != 0) {
        // PROGRAM's messages name the path it was built for, not DEVICE.
        report(std::string("the port that ") + state.options.program[0] + " calls " + serial_device_path +
               " was " + port_device_name(state.device));
    }
    return outcome.status;
}
