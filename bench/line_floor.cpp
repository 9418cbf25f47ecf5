// line_floor: the least a program of the one-byte design can do, as the
// benchmark's point of comparison. Run on the simulated line, it waits for
// one key, then sends the same bytes as the download (its request burst,
// then one select and one read per byte until the 600th LF) or the upload
// (one write per byte), and ends: no file, no screen output, no buffering.
// As a terminal it does what plixa_kybd does and nothing more: one select on
// the keyboard and the device a pass, one read of length 1 on each side that
// has a byte, each key to the device in one write (LF as CR; TAB ends it), each device
// byte to the screen with a putchar into standard output as it stands.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "emulator/device_emulator.h"
#include "line/serial_link.h"
#include "wire_bytes.h"

namespace {

// Sends the bytes with one write call each; false when one fails.
bool send_one_by_one(int side, std::string_view bytes)
{
    for (const char byte : bytes) {
        ssize_t count = 0;
        do {
            count = write(side, &byte, 1);
        } while (count < 0 && errno == EINTR);
        if (count != 1) {
            return false;
        }
    }
    return true;
}

// Reads the device one byte a pass, with a select on the keyboard and the
// device before each read, until this many LFs have come; false when the
// line fails first.
bool read_replies(int read_side, long line_feeds)
{
    while (line_feeds > 0) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(0, &ready);
        FD_SET(read_side, &ready);
        if (select(read_side + 1, &ready, nullptr, nullptr, nullptr) < 0 && errno != EINTR) {
            return false;
        }
        if (!FD_ISSET(read_side, &ready)) {
            continue;
        }
        char byte = 0;
        const ssize_t count = read(read_side, &byte, 1);
        if (count == 0 || (count < 0 && errno != EINTR)) {
            return false;
        }
        line_feeds -= (count == 1 && byte == '\n') ? 1 : 0;
    }
    return true;
}

// Switches canonical input off on the terminal, so that keys arrive as
// they are typed.
void take_keys_one_by_one()
{
    termios settings{};
    if (tcgetattr(0, &settings) == 0) {
        settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        tcsetattr(0, TCSANOW, &settings);
    }
}

// Waits for the one key that starts the transfer.
bool wait_for_key()
{
    take_keys_one_by_one();
    char key = 0;
    return read(0, &key, 1) == 1;
}

// One read of length 1; false when the side has ended or failed.
bool read_byte(int side, char& byte)
{
    ssize_t count = 0;
    do {
        count = read(side, &byte, 1);
    } while (count < 0 && errno == EINTR);
    return count == 1;
}

// The terminal: until TAB, a select on the keyboard and the device, then at
// most one key to the device and one device byte to the screen. False when
// the keyboard or the line fails first.
bool run_terminal(int read_side, int write_side)
{
    take_keys_one_by_one();
    for (;;) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(0, &ready);
        FD_SET(read_side, &ready);
        if (select(read_side + 1, &ready, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        char byte = 0;
        if (FD_ISSET(0, &ready)) {
            if (!read_byte(0, byte)) {
                return false;
            }
            if (byte == '\t') {
                return true;
            }
            byte = byte == '\n' ? '\r' : byte; // Enter ends a device command, as in plixa_kybd
            if (!send_one_by_one(write_side, std::string_view(&byte, 1))) {
                return false;
            }
        }
        if (FD_ISSET(read_side, &ready)) {
            if (!read_byte(read_side, byte)) {
                return false;
            }
            std::putchar(static_cast<unsigned char>(byte));
        }
    }
}

// The download's or the upload's bytes, once the key has come.
bool run_transfer(const std::string& mode, int read_side, int write_side)
{
    device_emulator device;
    fill_default_banks(device);
    const bool download = mode == "download";
    const std::string bytes = download ? request_burst(emulated_bank_count) : upload_stream(device);
    bool moved = wait_for_key() && send_one_by_one(write_side, bytes);
    if (moved && download) {
        moved = read_replies(read_side, reply_lines_for(emulated_bank_count));
    }
    return moved;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "download" && mode != "upload" && mode != "terminal") {
        std::fprintf(stderr, "usage: line_floor download|upload|terminal\n");
        return 2;
    }
    const int read_side = open(serial_device_path, O_RDONLY | O_NOCTTY);
    const int write_side = open(serial_device_path, O_WRONLY | O_NOCTTY);
    if (read_side < 0 || write_side < 0 || read_side >= FD_SETSIZE) {
        std::fprintf(stderr, "line_floor: can't open %s: %s\n", serial_device_path, std::strerror(errno));
        return 1;
    }
    const bool moved =
        mode == "terminal" ? run_terminal(read_side, write_side) : run_transfer(mode, read_side, write_side);
    close(read_side);
    close(write_side);
    if (!moved) {
        std::fprintf(stderr, "line_floor: the line failed\n");
    }
    return moved ? 0 : 1;
}
