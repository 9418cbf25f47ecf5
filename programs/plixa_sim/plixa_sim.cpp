// plixa_sim: a simulated PLIXA device. Runs a program on the user's terminal
// with a serial line that it finds at its device path, and answers on that
// line as a device with 200 memory banks until the program ends.
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/device_emulator.h"
#include "emulator/emulator_line.h"
#include "launch/invoking_user.h"
#include "launch/line_namespace.h"
#include "plixa_sim/memory_file.h"
#include "plixa_sim/serve_program.h"
#include "plixa_sim/sim_options.h"
#include "plixa_sim/sim_state.h"
#include "plixa_sim/traffic_log.h"
#include "protocol/device_path.h"
#include "tool/command_line.h"

namespace {

constexpr int status_cannot_run = 1;
constexpr int status_cannot_start = 127;

// Prints one message of the simulator on standard error.
void report(const std::string& message)
{
    std::fprintf(stderr, "plixa_sim: %s\n", message.c_str());
}

// The device as the options make it: default banks or those of the memory
// file, reply lines ended as asked, and a memory that holds what a memory
// file can hold, with or without one. Returns false with a message when the
// memory file cannot be used.
bool set_up_device(sim_state& state, std::string& error)
{
    fill_default_banks(state.device);
    state.device.faults.crlf = state.options.crlf;
    state.device.refuse_bank_write = memory_file_refusal;
    if (state.options.memory_path.empty()) {
        return true;
    }
    state.memory.path = state.options.memory_path;
    return load_memory_file(state.memory, state.device, error) &&
           check_memory_file_writable(state.memory, error);
}

// Says why the line cannot be shown to PROGRAM and how to run the simulator.
void report_no_namespace(const std::string& error)
{
    report(std::string("cannot show the simulated line at ") + serial_device_path + ": " + error);
    report(line_namespace_advice("plixa_sim", serial_device_path));
}

// Opens the log and has the line tell it of every byte.
bool open_log(sim_state& state, std::string& error)
{
    if (state.options.log_path.empty()) {
        return true;
    }
    if (!traffic_log_open(state.log, state.options.log_path, error)) {
        return false;
    }
    state.line.on_traffic = [&state](bool to_device, std::string_view bytes) {
        traffic_log_bytes(state.log, to_device, bytes, traffic_log_seconds(state.log));
    };
    return true;
}

// A count with its noun, "1 bank" or "2 banks".
std::string counted(long count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The line that tells what crossed the line while PROGRAM ran, and one more
// when the device refused bank writes, with the first of them.
void report_summary(const device_emulator& device, const emulator_line& line)
{
    std::string refused;
    if (device.bank_writes_refused > 0) {
        refused = ", " + counted(device.bank_writes_refused, "bank write") + " refused";
    }
    report(counted(static_cast<long>(device.received.size()), "byte") + " to the device, " +
           counted(line.bytes_sent, "byte") + " from the device, " + counted(device.banks_read, "bank") +
           " read, " + counted(device.banks_written, "bank") + " written" + refused);
    if (device.bank_writes_refused > 0) {
        report("a refused bank write leaves its bank as it was; the first was for " + device.first_refusal);
    }
}

// After PROGRAM's end: the log closed and the banks written back, then the
// summary and any failure of these. Returns PROGRAM's status, or a failure
// status when the log or the banks could not be written after PROGRAM
// succeeded.
int finish(sim_state& state, int program_status)
{
    std::string log_error;
    const bool log_written = traffic_log_close(state.log, log_error);
    std::string memory_error;
    const bool memory_written =
        state.options.memory_path.empty() || save_memory_file(state.memory, state.device, memory_error);
    report_summary(state.device, state.line);
    if (!log_written) {
        report(log_error);
    }
    if (!memory_written) {
        report(memory_error);
    }
    const bool failed = !log_written || !memory_written;
    return (failed && program_status == 0) ? status_cannot_run : program_status;
}

} // namespace

int main(int argc, char** argv)
{
    static sim_state state;
    std::string error;
    if (!check_not_set_id("plixa_sim", error)) {
        report(error);
        return status_cannot_run;
    }
    if (!parse_sim_options(std::vector<std::string>(argv + 1, argv + argc), state.options, error)) {
        report_bad_command_line("plixa_sim", error);
        return status_bad_command_line;
    }
    if (answer_tool_help_or_version(state.options.help, state.options.version, sim_help_text,
                                    sim_version_text)) {
        return 0;
    }
    if (!invoking_user_from_sudo(state.user, error) || !act_on_files_as(state.user, error) ||
        !set_up_device(state, error) ||
        (!state.options.log_path.empty() && !traffic_log_check(state.options.log_path, error))) {
        report(error);
        return status_cannot_run;
    }
    if (!line_namespace_available(serial_device_path, error)) {
        report_no_namespace(error);
        return status_cannot_run;
    }
    if (!emulator_line_open(state.line, true, error) || !open_log(state, error) ||
        !take_over_signals(state, error)) {
        report(error);
        return status_cannot_run;
    }
    if (!start_program(state, error)) {
        report("cannot start " + state.options.program[0] + ": " + error);
        std::string ignored;
        traffic_log_close(state.log, ignored);
        return status_cannot_start;
    }
    return finish(state, serve_program(state));
}
