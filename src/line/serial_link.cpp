// Set-up, sending, timed reading, draining and closing of the link to the device.
#include "line/serial_link.h"

#include "line/byte_read.h"
#include "line/line_output.h"
#include "line/shell_command.h"
#include "line/user_terminal.h"
#include "protocol/device_protocol.h"
#include "reason/open_reason.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The termios name of the line's rate, which the line command sets by its
// number.
constexpr speed_t line_speed = B57600;
static_assert(line_rate == 57600, "line_speed must name the line's rate");

// The device path as one word of a shell command: as it stands when it holds
// only ordinary path characters, else quoted so that no character of it can
// change what the command does.
std::string device_path_word(std::string_view path)
{
    bool plain = !path.empty();
    for (char c : path) {
        const bool ordinary = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '/' || c == '.' || c == '_' || c == '-';
        plain = plain && ordinary;
    }
    if (plain) {
        return std::string(path);
    }
    std::string quoted = "'";
    for (char c : path) {
        quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Sets the line's speed, switches its echo off and its input processing too
// ("raw -iexten": no canonical mode, signal characters, extended processing,
// XON/XOFF, CR/LF translation or stripping of received bytes, no output
// processing, and each read returns as soon as one byte is there), so that
// every device byte arrives as the device sent it. With hardware flow control
// also switches RTS/CTS on; without, RTS/CTS stays as the line had it. The
// result is not examined: stty reports its own failures, and the line's
// settings are checked afterwards. Run by the program's own spawn and wait,
// so that a signal while it runs ends the program as at any other moment.
void run_line_command(const char* device_path, bool hardware_flow_control)
{
    const std::string command = "/bin/stty -F " + device_path_word(device_path) + " " +
                                std::to_string(line_rate) +
                                (hardware_flow_control ? " crtscts raw -iexten -echo" : " raw -iexten -echo");
    run_shell_command(command, current_signal_mask());
}

// Whether the line holds what the line command sets: a line command that
// failed (no stty, a driver that refuses a setting) must not leave a line
// that changes the bytes that pass.
bool line_is_set_up(int descriptor, bool hardware_flow_control)
{
    termios line{};
    if (tcgetattr(descriptor, &line) != 0) {
        return false;
    }
    const bool speed = cfgetispeed(&line) == line_speed && cfgetospeed(&line) == line_speed;
    const bool local = (line.c_lflag & (ICANON | ISIG | IEXTEN | ECHO)) == 0;
    const bool input = (line.c_iflag & (IXON | ICRNL | INLCR | IGNCR | ISTRIP)) == 0;
    const bool output = (line.c_oflag & OPOST) == 0;
    const bool reads = line.c_cc[VMIN] == 1 && line.c_cc[VTIME] == 0;
    const bool flow = !hardware_flow_control || (line.c_cflag & CRTSCTS) != 0;
    return speed && local && input && output && reads && flow;
}

// Closes a descriptor once and marks it closed.
void close_side(int& side)
{
    if (side >= 0) {
        close(side);
        side = -1;
    }
}

// Prints one failure message about the device, in the form the program
// reports its failures in, on a line of its own, and the reason where there
// is one: on the line after the ERROR line, or after the message of a
// program that names itself.
void print_device_failure(const serial_link& link, const char* what_failed, const std::string& error)
{
    if (link.program_name != nullptr) {
        std::fprintf(stderr, "%s%s: %s: %s%s%s\n", link.shown_line_open ? "\n" : "", link.program_name,
                     what_failed, link.device_path, error.empty() ? "" : ": ", error.c_str());
        if (link.note_failure != nullptr) {
            link.note_failure(std::string(what_failed) + ": " + link.device_path +
                              (error.empty() ? "" : ": ") + error);
        }
        return;
    }
    const bool leading_line_feed = link.leading_line_feed || link.shown_line_open;
    std::printf("%sERROR: %s: %s \n", leading_line_feed ? "\n" : "", what_failed, link.device_path);
    if (!error.empty()) {
        std::printf("%s\n", error.c_str());
    }
}

// A failure message about the device with no error beyond its words.
void print_device_message(const serial_link& link, const char* what_failed)
{
    print_device_failure(link, what_failed, "");
}

// Reports a device node that cannot be opened, with the reason for the open's
// error, and closes what was opened.
bool refuse_unopenable_line(serial_link& link, int error_number)
{
    print_device_failure(link, "can't open", port_open_reason(error_number, link.device_path));
    close_side(link.read_side);
    return false;
}

// Puts /dev/null on every standard descriptor that is closed, lowest first,
// so that each open takes the descriptor it is meant for. A closed keyboard
// then reads as the end of keyboard input, and a closed screen takes the
// text. False, after a message, when /dev/null cannot be opened.
bool fill_closed_standard_descriptors(bool leading_line_feed)
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened != descriptor) {
            const std::string error = system_reason(opened < 0 ? errno : EBADF);
            std::printf("%sERROR: can't open: /dev/null \n%s\n", leading_line_feed ? "\n" : "",
                        error.c_str());
            if (opened >= 0) {
                close(opened);
            }
            return false;
        }
    }
    return true;
}

// Opens the device node, again when a signal interrupted the open (a
// blocking open of a serial line may wait for its carrier). Never as the
// controlling terminal: a program without one (started by setsid, by ssh
// without a terminal, by a service manager) would otherwise take the line,
// and a hang-up of the line would end it by SIGHUP instead of a message.
int open_device_node(const char* device_path, int flags)
{
    int descriptor = -1;
    do {
        descriptor = open(device_path, flags | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Takes an exclusive lock on the line, so that no second program reads from
// it. Only "someone else holds it" is a refusal; a node that cannot be locked
// at all is used unlocked.
bool lock_line(int descriptor)
{
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        return errno != EWOULDBLOCK;
    }
    return true;
}

// Whether the descriptor is open on the node that was checked, where one was.
bool is_checked_node(int descriptor, const node_identity* checked)
{
    struct stat status {};
    return checked == nullptr || (fstat(descriptor, &status) == 0 && status.st_dev == checked->file_system &&
                                  status.st_ino == checked->inode);
}

} // namespace

bool serial_link_open(const serial_link_options& options, serial_link& link)
{
    link = serial_link{};
    link.leading_line_feed = options.leading_line_feed;
    link.program_name = options.program_name;
    if (options.device_path != nullptr) {
        link.device_path = options.device_path;
    }
    link.note_failure = options.note_failure;
    if (!fill_closed_standard_descriptors(options.leading_line_feed)) {
        return false;
    }
    if (!options.keep_terminal_settings) {
        take_over_user_terminal();
    }

    // Not passed on to the line command, which runs while it is open: only
    // this program holds the line.
    link.read_side = open_device_node(link.device_path, O_RDONLY | O_CLOEXEC);
    if (link.read_side < 0) {
        return refuse_unopenable_line(link, errno);
    }
    if (link.read_side >= FD_SETSIZE) {
        // A descriptor the select set cannot hold is as unusable as none.
        return refuse_unopenable_line(link, EMFILE);
    }
    if (!is_checked_node(link.read_side, options.checked_node)) {
        print_device_message(link, "changed since it was checked");
        close_side(link.read_side);
        return false;
    }
    // The line is set up only once it is ours: a program refused as busy
    // leaves the settings of the program that holds the line alone.
    if (!lock_line(link.read_side)) {
        print_device_message(link, "device busy");
        close_side(link.read_side);
        return false;
    }
    run_line_command(link.device_path, options.hardware_flow_control);
    if (!line_is_set_up(link.read_side, options.hardware_flow_control)) {
        print_device_message(link, "can't set up");
        close_side(link.read_side);
        return false;
    }
    // Non-blocking, so that a line that takes no bytes cannot hold a write for
    // ever; the read side is a separate open and keeps blocking reads.
    link.write_side = open_device_node(link.device_path, O_WRONLY | O_NONBLOCK);
    if (link.write_side < 0) {
        return refuse_unopenable_line(link, errno);
    }
    return true;
}

bool serial_link_send(serial_link& link, const unsigned char* bytes, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (!write_byte_to_line(link.write_side, bytes[i])) {
            report_link_failure_and_close(link, "can't write");
            return false;
        }
    }
    mark_line_traffic(link);
    return true;
}

device_read serial_link_read(serial_link& link, std::chrono::steady_clock::time_point until,
                             unsigned char& byte)
{
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const wait_outcome waited = wait_for_input(link.read_side, until - now);
        if (waited == wait_outcome::wait_failed) {
            return device_read::line_lost;
        }
        if (waited == wait_outcome::wait_over) {
            if (std::chrono::steady_clock::now() >= until) {
                return device_read::line_quiet;
            }
            continue;
        }
        const read_outcome outcome = read_one_byte(link.read_side, byte);
        if (outcome == read_outcome::input_ended) {
            return device_read::line_lost;
        }
        if (outcome == read_outcome::byte_read) {
            mark_line_traffic(link);
            return device_read::byte_arrived;
        }
    }
}

bool serial_link_drain(serial_link& link)
{
    return drain_line_output(link.write_side);
}

bool serial_link_close(serial_link& link)
{
    close_side(link.read_side);
    const bool all_sent = link.write_side < 0 || serial_link_drain(link);
    close_side(link.write_side);
    return all_sent;
}

void report_link_failure_and_close(serial_link& link, const char* what_failed)
{
    print_device_message(link, what_failed);
    link.shown_line_open = false;
    // What the line still holds is given up, so that closing it cannot wait.
    if (link.write_side >= 0) {
        discard_line_output(link.write_side);
    }
    serial_link_close(link);
}

void mark_screen_line_open(serial_link& link, bool open)
{
    link.shown_line_open = open;
}

void mark_line_traffic(serial_link& link)
{
    link.last_traffic = std::chrono::steady_clock::now();
}

void show_serial_byte(serial_link& link, unsigned char byte)
{
    std::putchar(byte);
    link.shown_line_open = byte != '\n';
}
