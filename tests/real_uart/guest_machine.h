// A small virtual machine with real 16550A UARTs under the distribution's own
// kernel: its ttyS0 is the serial line, served on the host by the device
// model; its ttyS1 is the console, where a shell runs the host's commands and
// the programs meet the user's keys.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "emulator/device_emulator.h"
#include "emulator/pseudo_terminal.h"

// How the guest's ttyS0 reaches the host.
enum class line_wiring {
    socket,         // a socket: the UART reads CTS, DSR and CD asserted
    pseudo_terminal // a host pseudo-terminal: the UART reads every modem line low
};

// A USB serial adapter that QEMU emulates on the guest's xHCI controller (an
// FTDI one, which the guest's ftdi_sio drives), its line on a host socket
// served by a device model of its own.
struct guest_adapter {
    std::string serial; // its USB serial number
    int line = -1;
    device_emulator device;
    std::chrono::steady_clock::time_point first_byte{}; // when the device first received a byte
    std::chrono::steady_clock::time_point last_byte{};  // and last
};

struct guest_machine {
    pid_t qemu = -1;
    int console = -1; // the guest's ttyS1
    int line = -1;    // the guest's ttyS0: a socket, or the master of line_terminal
    pseudo_terminal line_terminal;
    std::string socket_directory;
    device_emulator device;
    std::string screen;                                     // everything the console has shown
    std::chrono::steady_clock::time_point last_line_byte{}; // when the device last received a byte
    std::vector<guest_adapter> adapters; // named before the boot: the guest's USB adapters, if any
};

// Where the stage finds what it needs: the kernel, QEMU, busybox and the
// script that builds the initramfs. Empty when all is there; else what is
// missing, and how to get it.
std::string guest_requirements_missing();

// The same for a guest with USB adapters, which also needs the kernel's USB
// modules.
std::string guest_usb_requirements_missing();

// Builds the initramfs from the built programs, boots the guest and waits for
// its shell. False with the reason when it cannot. A guest with adapters
// gets an xHCI controller with one of them on each of its ports, and the
// kernel's USB modules, loaded before the shell starts.
bool guest_boot(guest_machine& guest, line_wiring wiring, std::string& reason);

// Powers the guest off and releases everything.
void guest_shutdown(guest_machine& guest);

// Serves console and line until text appears on the screen at or after from;
// false on time-out.
bool guest_wait_for(guest_machine& guest, std::string_view text, std::size_t from, double seconds);

// Serves console and line for a while.
void guest_serve_for(guest_machine& guest, double seconds);

// Keys as the user types them on the console.
void guest_type(guest_machine& guest, std::string_view keys);

// Sends one shell command line and waits until it is done. Returns its exit
// status (-1 on time-out) and sets output to what it showed.
int guest_run(guest_machine& guest, const std::string& command, std::string& output, double seconds = 30);

// Starts a command line and returns at once with the screen position from
// which its output shows; guest_finish waits for its end.
std::size_t guest_start(guest_machine& guest, const std::string& command);
int guest_finish(guest_machine& guest, std::size_t from, std::string& output, double seconds);

// A file of the guest's working directory, read through od; false when the
// guest cannot show it.
bool guest_file(guest_machine& guest, const std::string& name, std::string& contents);

// Writes a file into the guest's working directory, byte for byte.
bool guest_write_file(guest_machine& guest, const std::string& name, std::string_view contents);
