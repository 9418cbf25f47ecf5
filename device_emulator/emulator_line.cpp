// The pseudo-terminal that stands for the serial line, and the pump that
// moves bytes between it and the emulated device.
#include "emulator_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Credit an idle direction keeps: about 17 bytes, the depth of a UART's buffer.
constexpr double pace_slack_seconds = 0.003;

// Seconds since the pace started.
double pace_seconds(const line_pace& pace)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - pace.start;
    return elapsed.count();
}

// How many of the wanted bytes the pace lets move now in the direction whose
// line is free at free_at.
long bytes_allowed(const line_pace& pace, double& free_at, long wanted)
{
    if (!pace.paced) {
        return wanted;
    }
    const double now = pace_seconds(pace);
    free_at = std::max(free_at, now - pace_slack_seconds);
    const long due = static_cast<long>((now - free_at) * line_bytes_per_second);
    return std::clamp(due, 0L, wanted);
}

// Counts bytes that moved in one direction against its pace.
void account_moved(line_pace& pace, double& free_at, long& moved, long count)
{
    moved += count;
    if (pace.paced) {
        free_at += static_cast<double>(count) / line_bytes_per_second;
    }
}

// Reads what the program has sent, within the pace and the hang-up fault.
// Returns the bytes taken; 0 when the pace holds them back for now; -1 when
// nothing is there to take, or the device takes nothing, or the hang-up
// fault lets no more through.
long take_program_bytes(device_emulator& device, emulator_line& line, line_pace& pace)
{
    char buffer[4096];
    long wanted = device.faults.takes_nothing ? 0 : static_cast<long>(sizeof buffer);
    if (device.faults.hang_up_after_received >= 0) {
        wanted = std::min(wanted,
                          device.faults.hang_up_after_received - static_cast<long>(device.received.size()));
    }
    if (wanted <= 0) {
        return -1;
    }
    wanted = bytes_allowed(pace, pace.in_free_at, wanted);
    if (wanted <= 0) {
        return 0;
    }
    const ssize_t count = read(line.master, buffer, static_cast<std::size_t>(wanted));
    if (count <= 0) {
        return -1;
    }
    account_moved(pace, pace.in_free_at, pace.bytes_in, count);
    const std::string_view bytes(buffer, static_cast<std::size_t>(count));
    if (device.on_traffic) {
        device.on_traffic(true, bytes);
    }
    emulator_receive(device, bytes);
    return count;
}

// Writes queued answers, within the pace and the hang-up fault.
bool send_answers(device_emulator& device, emulator_line& line, line_pace& pace)
{
    long wanted = static_cast<long>(device.output.size());
    if (device.faults.hang_up_after_sent >= 0) {
        wanted = std::min(wanted, device.faults.hang_up_after_sent - device.bytes_sent);
    }
    wanted = bytes_allowed(pace, pace.out_free_at, wanted);
    if (wanted <= 0) {
        return false;
    }
    const ssize_t count = write(line.master, device.output.data(), static_cast<std::size_t>(wanted));
    if (count <= 0) {
        return false;
    }
    if (device.on_traffic) {
        device.on_traffic(false, std::string_view(device.output.data(), static_cast<std::size_t>(count)));
    }
    device.output.erase(0, static_cast<std::size_t>(count));
    device.bytes_sent += count;
    account_moved(pace, pace.out_free_at, pace.bytes_out, count);
    return true;
}

// True when bytes from the program wait on the line.
bool program_bytes_waiting(const emulator_line& line)
{
    int count = 0;
    return line.master >= 0 && ioctl(line.master, FIONREAD, &count) == 0 && count > 0;
}

// True once a hang-up fault's count has been reached.
bool hang_up_due(const device_emulator& device)
{
    const auto& faults = device.faults;
    return (faults.hang_up_after_sent >= 0 && device.bytes_sent >= faults.hang_up_after_sent) ||
           (faults.hang_up_after_received >= 0 &&
            static_cast<long>(device.received.size()) >= faults.hang_up_after_received);
}

} // namespace

bool emulator_line_open(emulator_line& line, bool raw, std::string& error)
{
    line = emulator_line{};
    line.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        emulator_line_close(line);
        return false;
    }
    char name[128];
    if (ptsname_r(line.master, name, sizeof name) != 0) {
        error = "cannot name the pseudo-terminal";
        emulator_line_close(line);
        return false;
    }
    line.slave_path = name;
    line.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.slave < 0) {
        error = "cannot open " + line.slave_path + ": " + std::strerror(errno);
        emulator_line_close(line);
        return false;
    }
    if (raw) {
        termios settings{};
        tcgetattr(line.slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(line.slave, TCSANOW, &settings);
    }
    return true;
}

void emulator_line_close(emulator_line& line)
{
    if (line.slave >= 0) {
        close(line.slave);
    }
    if (line.master >= 0) {
        close(line.master);
    }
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
    if (hang_up_due(device)) {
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
    if (hang_up_due(device)) {
        emulator_line_close(line);
    }
}

void emulator_poll_setup(const device_emulator& device, const emulator_line& line, const line_pace& pace,
                         pollfd& entry, int& timeout_milliseconds)
{
    entry.fd = line.master;
    entry.revents = 0;
    // A device that takes nothing leaves the program's bytes waiting: they
    // must not wake the pump.
    const bool takes_bytes = !device.faults.takes_nothing;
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
