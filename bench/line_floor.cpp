// line_floor: the least a program of the one-byte design can do to move a
// transfer's bytes, as the benchmark's point of comparison. Run on the
// simulated line, it waits for one key, then sends the same bytes as the
// download (its request burst, then one select and one read per byte until
// the 600th LF) or the upload (one write per byte), and ends. No file, no
// screen output, no buffering.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "device_model.h"
#include "serial_link.h"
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

// Switches canonical input off on the terminal, so that one key starts the
// transfer, and waits for that key.
bool wait_for_key()
{
    termios settings{};
    if (tcgetattr(0, &settings) == 0) {
        settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        tcsetattr(0, TCSANOW, &settings);
    }
    char key = 0;
    return read(0, &key, 1) == 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string transfer = argc == 2 ? argv[1] : "";
    if (transfer != "download" && transfer != "upload") {
        std::fprintf(stderr, "usage: line_floor download|upload\n");
        return 2;
    }
    const int read_side = open(serial_device_path, O_RDONLY | O_NOCTTY);
    const int write_side = open(serial_device_path, O_WRONLY | O_NOCTTY);
    if (read_side < 0 || write_side < 0 || read_side >= FD_SETSIZE) {
        std::fprintf(stderr, "line_floor: can't open %s: %s\n", serial_device_path, std::strerror(errno));
        return 1;
    }
    device_emulator device;
    fill_default_banks(device);
    const bool download = transfer == "download";
    const std::string bytes = download ? request_burst(emulated_bank_count) : upload_stream(device);
    bool moved = wait_for_key() && send_one_by_one(write_side, bytes);
    if (moved && download) {
        moved = read_replies(read_side, reply_lines_for(emulated_bank_count));
    }
    close(read_side);
    close(write_side);
    if (!moved) {
        std::fprintf(stderr, "line_floor: the line failed\n");
    }
    return moved ? 0 : 1;
}
