// The pseudo-terminal that stands for the serial line, and the pump that
// moves bytes between it and the emulated device.
#include "emulator/emulator_line.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "emulator/pseudo_terminal.h"

namespace {

// True when bytes from the program wait on the line.
bool program_bytes_waiting(const emulator_line& line)
{
    int count = 0;
    return line.master >= 0 && ioctl(line.master, FIONREAD, &count) == 0 && count > 0;
}

// Reads what the program has sent, within the pace and the hang-up fault.
// Returns the bytes taken; 0 when the pace holds them back for now; -1 when
// nothing is there to take, or the line takes nothing, or the hang-up fault
// lets no more through.
long take_program_bytes(device_emulator& device, emulator_line& line, line_pace& pace)
{
    char buffer[4096];
    long wanted = line.faults.takes_nothing ? 0 : static_cast<long>(sizeof buffer);
    if (line.faults.hang_up_after_received >= 0) {
        wanted = std::min(wanted, line.faults.hang_up_after_received - line.bytes_received);
    }
    if (wanted <= 0) {
        return -1;
    }
    wanted = pace_bytes_allowed(pace, pace.in_free_at, emulated_bytes_per_second, pace.in_waiting, wanted);
    if (wanted <= 0) {
        return 0;
    }
    const ssize_t count = read(line.master, buffer, static_cast<std::size_t>(wanted));
    if (count <= 0) {
        pace.in_waiting = false;
        return -1;
    }
    pace_account(pace, pace.in_free_at, emulated_bytes_per_second, count);
    pace.in_waiting = program_bytes_waiting(line);
    line.bytes_received += count;
    const std::string_view bytes(buffer, static_cast<std::size_t>(count));
    if (line.on_traffic) {
        line.on_traffic(true, bytes);
    }
    emulator_receive(device, bytes);
    return count;
}

// Writes queued answers, within the pace and the hang-up fault.
bool send_answers(device_emulator& device, emulator_line& line, line_pace& pace)
{
    long wanted = static_cast<long>(device.output.size());
    if (line.faults.hang_up_after_sent >= 0) {
        wanted = std::min(wanted, line.faults.hang_up_after_sent - line.bytes_sent);
    }
    wanted = pace_bytes_allowed(pace, pace.out_free_at, pace.out_bytes_per_second, pace.out_waiting, wanted);
    if (wanted <= 0) {
        return false;
    }
    const ssize_t count = write(line.master, device.output.data(), static_cast<std::size_t>(wanted));
    if (count <= 0) {
        return false;
    }
    if (line.on_traffic) {
        line.on_traffic(false, std::string_view(device.output.data(), static_cast<std::size_t>(count)));
    }
    emulator_take_output(device, static_cast<std::size_t>(count));
    line.bytes_sent += count;
    pace_account(pace, pace.out_free_at, pace.out_bytes_per_second, count);
    pace.out_waiting = !device.output.empty();
    return true;
}

// True once a hang-up fault's count has been reached.
bool hang_up_due(const emulator_line& line)
{
    const line_faults& faults = line.faults;
    return (faults.hang_up_after_sent >= 0 && line.bytes_sent >= faults.hang_up_after_sent) ||
           (faults.hang_up_after_received >= 0 && line.bytes_received >= faults.hang_up_after_received);
}

} // namespace

bool emulator_line_open(emulator_line& line, bool raw, std::string& error)
{
    pseudo_terminal pair;
    if (!open_pseudo_terminal(pair, error)) {
        return false;
    }
    if (raw && !change_terminal_settings(
                   pair.slave, [](termios& settings) { cfmakeraw(&settings); }, error)) {
        error = "cannot set " + pair.slave_path + " raw: " + error;
        close_pseudo_terminal(pair);
        return false;
    }
    line.master = pair.master;
    line.slave = pair.slave;
    line.slave_path = pair.slave_path;
    line.hung_up = false;
    line.bytes_sent = 0;
    line.bytes_received = 0;
    return true;
}

void emulator_line_stall(const emulator_line& line, bool stalled)
{
    // Output stopped this way stays stopped whatever the program's stty sets.
    tcflow(line.slave, stalled ? TCOOFF : TCOON);
}

void emulator_line_close(emulator_line& line)
{
    pseudo_terminal pair{line.master, line.slave, line.slave_path};
    close_pseudo_terminal(pair);
    line.slave = -1;
    line.master = -1;
    line.hung_up = true;
}

bool emulator_pump(device_emulator& device, emulator_line& line, line_pace& pace)
{
    if (line.hung_up) {
        return false;
    }
    bool moved = false;
    while (take_program_bytes(device, line, pace) > 0) {
        moved = true;
    }
    while (send_answers(device, line, pace)) {
        moved = true;
    }
    if (hang_up_due(line)) {
        emulator_line_close(line);
    }
    return moved;
}

void emulator_take_remaining(device_emulator& device, emulator_line& line, line_pace& pace)
{
    if (line.hung_up) {
        return;
    }
    for (long taken = take_program_bytes(device, line, pace); taken >= 0;
         taken = take_program_bytes(device, line, pace)) {
        if (taken == 0) {
            poll(nullptr, 0, 1);
        }
    }
    if (hang_up_due(line)) {
        emulator_line_close(line);
    }
}

void emulator_poll_setup(const device_emulator& device, const emulator_line& line, const line_pace& pace,
                         pollfd& entry, int& timeout_milliseconds)
{
    entry.fd = line.master;
    entry.revents = 0;
    // A line that takes nothing leaves the program's bytes waiting: they must
    // not wake the pump.
    const bool takes_bytes = !line.faults.takes_nothing;
    const short input = takes_bytes ? POLLIN : 0;
    if (pace.paced) {
        const bool busy = !device.output.empty() || (takes_bytes && program_bytes_waiting(line));
        entry.events = busy ? 0 : input;
        timeout_milliseconds = busy ? 1 : -1;
        return;
    }
    entry.events = static_cast<short>(input | (device.output.empty() ? 0 : POLLOUT));
    timeout_milliseconds = -1;
}
