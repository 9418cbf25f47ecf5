// Booting the guest under QEMU and serving its console and its serial line.
#include "real_uart/guest_machine.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/read_available.h"
#include "launch/program_launch.h"
#include "protocol/device_path.h"

namespace {

using guest_clock = std::chrono::steady_clock;

constexpr const char* qemu_program = "/usr/bin/qemu-system-x86_64";
constexpr const char* busybox_program = "/bin/busybox";
// Counts from the moment QEMU's sockets are connected until the shell reports itself ready. It is
// generous because the guest's processor is emulated in software. The failure message prints it as
// a whole number.
constexpr double boot_seconds = 90;

// The environment variable wins even when it is set to an empty text. Without it the path is built
// under HOME, or under /root when HOME is unset.
std::string kernel_path()
{
    if (const char* set = std::getenv("PLIXA_UART_KERNEL")) {
        return set;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/root") + "/.cache/plixa-real-uart/vmlinuz";
}

// The USB modules that fetch_kernel unpacks beside the kernel.
std::string usb_modules_path()
{
    if (const char* set = std::getenv("PLIXA_UART_MODULES")) {
        return set;
    }
    // Derived from the kernel's path, so naming another kernel moves the modules along with it:
    // /a/vmlinuz gives /a/usb-modules.
    return std::filesystem::path(kernel_path()).parent_path().string() + "/usb-modules";
}

std::string stage_script(const char* name)
{
    return std::string(PLIXA_REAL_UART_DIR) + "/" + name;
}

// In a child: becomes the program named by the first argument.
[[noreturn]] void execute(const std::vector<std::string>& arguments)
{
    std::string ignored;
    execute_program(arguments, ignored);
    // Reached only when the program could not be started. _exit skips the exit handlers and the
    // stdio buffers copied from the test process, which would otherwise run or print a second
    // time. 127 is the status a shell gives for a command it cannot find.
    _exit(127);
}

// Runs a program with its arguments and waits for it; its exit status.
int run_and_wait(const std::vector<std::string>& arguments)
{
    const pid_t child = fork();
    if (child == 0) {
        execute(arguments);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then taken up again. A failed fork leaves child at
    // -1 and skips the loop.
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed fork and a child ended by a signal both give -1, so a caller that compares with 0
    // sees them as failures.
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A listening Unix socket at path; -1 when it cannot be made.
int listen_at(const std::string& path)
{
    // Close-on-exec keeps the listener out of QEMU, which is started by fork and exec while the
    // listener is still open.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path, as snprintf cuts a longer one. Those used here are short:
    // "/tmp/plixa-uart-XXXXXX/console" has 30 characters.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        if (listener >= 0) {
            close(listener);
        }
        return -1;
    }
    return listener;
}

// Accepts the one connection QEMU makes, non-blocking; -1 on time-out.
int accept_within(int listener, double seconds)
{
    pollfd entry{listener, POLLIN, 0};
    // 30 seconds become 30000 milliseconds. poll ignores a negative descriptor, so a listener of
    // -1 waits out the whole time and then gives -1.
    if (poll(&entry, 1, static_cast<int>(seconds * 1000)) != 1) {
        return -1;
    }
    // An accepted socket does not take over the listener's flags, so they are given here. Without
    // SOCK_NONBLOCK a read or write in pump could stall the serving of all the other lines.
    return accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

// The QEMU arguments of the adapters: an xHCI controller, and for each
// adapter its chardev on a socket of the directory and its FTDI device.
std::vector<std::string> adapter_arguments(const std::vector<guest_adapter>& adapters,
                                           const std::string& directory)
{
    std::vector<std::string> arguments;
    if (adapters.empty()) {
        return arguments;
    }
    // The controller's id names its bus, which is why the adapters below attach to usb.0.
    arguments = {"-device", "qemu-xhci,id=usb"};
    for (std::size_t index = 0; index < adapters.size(); ++index) {
        // The same name serves as chardev id and as socket file, and guest_boot listens at that
        // path: the second adapter is usb1 on DIR/usb1. The serial number goes into a
        // comma-separated option, so it must hold no comma.
        const std::string id = "usb" + std::to_string(index);
        arguments.insert(arguments.end(),
                         {"-chardev", "socket,id=" + id + ",path=" + directory + "/" + id, "-device",
                          "usb-serial,bus=usb.0,chardev=" + id + ",serial=" + adapters[index].serial});
    }
    return arguments;
}

// Starts QEMU: ttyS0 on the chardev named line, ttyS1 on the console socket,
// then the extra devices; its own output goes to log.
pid_t start_qemu(const std::string& line_chardev, const std::string& console_socket,
                 const std::string& initramfs, const std::string& log, const std::vector<std::string>& extra)
{
    // The order of the two -serial options decides the ports: the first becomes ttyS0, the second
    // ttyS1. line_chardev must carry id=line, as the first one refers to it by that name. With
    // panic=-1 a panicking kernel reboots at once, and -no-reboot turns that into QEMU's exit.
    const std::vector<std::string> arguments = {qemu_program,
                                                "-accel",
                                                "tcg",
                                                "-m",
                                                "256",
                                                "-nodefaults",
                                                "-no-user-config",
                                                "-display",
                                                "none",
                                                "-no-reboot",
                                                "-kernel",
                                                kernel_path(),
                                                "-initrd",
                                                initramfs,
                                                "-append",
                                                "console=ttyS1 loglevel=1 panic=-1",
                                                "-chardev",
                                                line_chardev,
                                                "-serial",
                                                "chardev:line",
                                                "-chardev",
                                                "socket,id=console,path=" + console_socket,
                                                "-serial",
                                                "chardev:console"};
    std::vector<std::string> command = arguments;
    command.insert(command.end(), extra.begin(), extra.end());
    const pid_t child = fork();
    if (child == 0) {
        // A test ended by its time-out takes the guest with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // QEMU must not read the test's standard input, and its messages go to the log that
        // guest_boot points to when the start fails.
        const int null = open("/dev/null", O_RDONLY);
        const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(output, 1);
        dup2(output, 2);
        execute(command);
    }
    return child;
}

// Writes what the descriptor takes now of bytes, and drops that from them.
void write_available(int descriptor, std::string& bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = write(descriptor, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Either the descriptor is full for now or the write failed; what is left stays in bytes,
        // in order, for the next round.
        return;
    }
}

// One round of serving: console output onto the screen, the line's bytes
// into the device model, the model's answers onto the line.
void pump(guest_machine& guest, int wait_milliseconds)
{
    // POLLOUT is asked for only while there is output to send. A line with room is writable nearly
    // all the time, so asking without need would end each poll at once and make the serving loops
    // spin.
    std::vector<pollfd> entries = {
        {guest.console, POLLIN, 0},
        {guest.line, static_cast<short>(POLLIN | (guest.device.output.empty() ? 0 : POLLOUT)), 0}};
    for (const guest_adapter& adapter : guest.adapters) {
        entries.push_back(
            {adapter.line, static_cast<short>(POLLIN | (adapter.device.output.empty() ? 0 : POLLOUT)), 0});
    }
    // The result is not needed: after a time-out or an interruption the reads and writes below
    // simply find nothing to do.
    poll(entries.data(), entries.size(), wait_milliseconds);
    for (guest_adapter& adapter : guest.adapters) {
        std::string bytes;
        read_available(adapter.line, bytes);
        if (!bytes.empty()) {
            adapter.last_byte = guest_clock::now();
            // The clock's zero point stands for "no byte yet", so first_byte is set once and later
            // rounds move only last_byte.
            if (adapter.first_byte == guest_clock::time_point{}) {
                adapter.first_byte = adapter.last_byte;
            }
            emulator_receive(adapter.device, bytes);
        }
        write_available(adapter.line, adapter.device.output);
    }
    // The line first: a message that shows on the console only after the
    // device has had a byte finds that byte already received.
    std::string received;
    read_available(guest.line, received);
    if (!received.empty()) {
        guest.last_line_byte = guest_clock::now();
        emulator_receive(guest.device, received);
    }
    // After the receiving, so an answer the model has just produced leaves in the same round.
    write_available(guest.line, guest.device.output);
    read_available(guest.console, guest.screen);
}

// The exit status in a "@@done N" line at or after from; -1 while there is none.
int done_status(const std::string& screen, std::size_t from, std::size_t& marker)
{
    marker = screen.find("@@done ", from);
    if (marker == std::string::npos) {
        return -1;
    }
    // The number counts only once its line is complete. Console output comes in pieces, and
    // "@@done 12" cut after the 1 would read as status 1.
    const std::size_t end = screen.find('\n', marker);
    if (end == std::string::npos) {
        return -1;
    }
    // 7 is the length of "@@done "; strtol stops at the first character that is no digit, so
    // "@@done 1" and its line end give 1.
    return static_cast<int>(std::strtol(screen.c_str() + marker + 7, nullptr, 10));
}

} // namespace

std::string guest_requirements_missing()
{
    std::string missing;
    if (access(qemu_program, X_OK) != 0) {
        missing += "QEMU is not installed (apt-get install qemu-system-x86); ";
    }
    if (access(busybox_program, X_OK) != 0) {
        missing += "busybox is not installed (apt-get install busybox-static); ";
    }
    if (access(kernel_path().c_str(), R_OK) != 0) {
        missing += "no kernel at " + kernel_path() + " (tests/real_uart/fetch_kernel fetches it); ";
    }
    // Each entry ends in "; ", and the last such ending is cut off here.
    return missing.empty() ? missing : missing.substr(0, missing.size() - 2);
}

std::string guest_usb_requirements_missing()
{
    std::string missing = guest_requirements_missing();
    // The file "order" stands for the whole directory. The list from guest_requirements_missing
    // comes without a trailing separator, so one is put in only when that list is not empty.
    if (access((usb_modules_path() + "/order").c_str(), R_OK) != 0) {
        missing += std::string(missing.empty() ? "" : "; ") + "no USB modules in " + usb_modules_path() +
                   " (tests/real_uart/fetch_kernel unpacks them)";
    }
    return missing;
}

// The listeners must exist before QEMU starts, since QEMU connects to them as a client.
// guest.adapters must be filled in beforehand, because it decides the sockets, the devices and the
// modules. On failure, what is already stored in guest stays there for guest_shutdown to release.
bool guest_boot(guest_machine& guest, line_wiring wiring, std::string& reason)
{
    char pattern[] = "/tmp/plixa-uart-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        reason = "cannot make a temporary directory";
        return false;
    }
    // mkdtemp has replaced the X's in pattern by the unique ending.
    guest.socket_directory = pattern;
    const std::string initramfs = guest.socket_directory + "/initramfs";
    std::vector<std::string> build = {"/bin/bash", stage_script("make_initramfs"), initramfs, PLIXA_BIN_DIR,
                                      serial_device_path};
    // The extra argument is passed only for a guest with adapters, so a plain guest needs no
    // modules on the host.
    if (!guest.adapters.empty()) {
        build.push_back(usb_modules_path());
    }
    if (run_and_wait(build) != 0) {
        reason = "cannot build the initramfs";
        return false;
    }
    const std::string console_path = guest.socket_directory + "/console";
    const int console_listener = listen_at(console_path);
    int line_listener = -1;
    std::string line_chardev;
    if (wiring == line_wiring::socket) {
        line_listener = listen_at(guest.socket_directory + "/line");
        line_chardev = "socket,id=line,path=" + guest.socket_directory + "/line";
    } else {
        // Raw mode keeps the host's terminal layer from echoing, editing or translating the bytes
        // that pass between the UART and the device model.
        if (!open_pseudo_terminal(guest.line_terminal, reason) ||
            !change_terminal_settings(
                guest.line_terminal.slave, [](termios& settings) { cfmakeraw(&settings); }, reason)) {
            return false;
        }
        // The same descriptor as line_terminal.master, not a copy; guest_shutdown relies on this
        // to avoid closing it twice.
        guest.line = guest.line_terminal.master;
        line_chardev = "serial,id=line,path=" + guest.line_terminal.slave_path;
    }
    // Kept in step with guest.adapters: the listener at an index belongs to the adapter at that
    // index.
    std::vector<int> adapter_listeners;
    for (std::size_t index = 0; index < guest.adapters.size(); ++index) {
        adapter_listeners.push_back(listen_at(guest.socket_directory + "/usb" + std::to_string(index)));
    }
    guest.qemu = start_qemu(line_chardev, console_path, initramfs, guest.socket_directory + "/qemu.log",
                            adapter_arguments(guest.adapters, guest.socket_directory));
    // Each connection has its own listener, whose queue holds it until it is accepted, so the
    // order in which QEMU connects does not matter.
    if (wiring == line_wiring::socket) {
        guest.line = accept_within(line_listener, 30);
        close(line_listener);
    }
    bool adapters_connected = true;
    for (std::size_t index = 0; index < adapter_listeners.size(); ++index) {
        // An adapter whose listener could not be made keeps its line at -1, which fails the check
        // below.
        if (adapter_listeners[index] >= 0) {
            guest.adapters[index].line = accept_within(adapter_listeners[index], 30);
            close(adapter_listeners[index]);
        }
        adapters_connected = adapters_connected && guest.adapters[index].line >= 0;
    }
    guest.console = accept_within(console_listener, 30);
    close(console_listener);
    if (guest.qemu < 0 || guest.line < 0 || guest.console < 0 || !adapters_connected) {
        reason = "QEMU did not start (see its log in " + guest.socket_directory + ")";
        return false;
    }
    // The wait runs pump, so the console is read and the lines are served while the kernel is
    // still booting.
    if (!guest_wait_for(guest, "@@ready\n", 0, boot_seconds)) {
        reason = "the guest did not boot within " + std::to_string(static_cast<int>(boot_seconds)) +
                 " s; its console showed: " + guest.screen;
        return false;
    }
    return true;
}

// Also meant for a guest whose boot failed or never began: descriptors and process id start at -1,
// and each step skips what is not there.
void guest_shutdown(guest_machine& guest)
{
    if (guest.qemu > 0) {
        if (guest.console >= 0) {
            const std::string command = "poweroff -f\n";
            // The result may be ignored, because a guest that never gets the command is killed at
            // the deadline below.
            [[maybe_unused]] ssize_t ignored = write(guest.console, command.data(), command.size());
        }
        const auto deadline = guest_clock::now() + std::chrono::seconds(10);
        // waitpid gives 0 while QEMU runs. Once it has ended, this call also reaps it; after a
        // kill, the blocking waitpid does.
        while (waitpid(guest.qemu, nullptr, WNOHANG) == 0) {
            if (guest_clock::now() >= deadline) {
                kill(guest.qemu, SIGKILL);
                waitpid(guest.qemu, nullptr, 0);
                break;
            }
            // With no descriptors poll is just a pause of 20 milliseconds.
            poll(nullptr, 0, 20);
        }
        guest.qemu = -1;
    }
    if (guest.console >= 0) {
        close(guest.console);
        guest.console = -1;
    }
    // With the pseudo-terminal wiring the line is the master, which close_pseudo_terminal
    // releases.
    if (guest.line >= 0 && guest.line != guest.line_terminal.master) {
        close(guest.line);
    }
    guest.line = -1;
    for (guest_adapter& adapter : guest.adapters) {
        if (adapter.line >= 0) {
            close(adapter.line);
            adapter.line = -1;
        }
    }
    close_pseudo_terminal(guest.line_terminal);
    // Setting PLIXA_UART_KEEP to any value leaves the directory, with qemu.log and the initramfs,
    // for inspection. The error code keeps remove_all from throwing for a file it cannot remove,
    // which matters because guest_on calls this from its destructor.
    if (!guest.socket_directory.empty() && std::getenv("PLIXA_UART_KEEP") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(guest.socket_directory, ignored);
    }
}

bool guest_wait_for(guest_machine& guest, std::string_view text, std::size_t from, double seconds)
{
    const auto deadline = guest_clock::now() + std::chrono::duration<double>(seconds);
    // The search comes before the look at the clock, so text that arrives in the last round still
    // counts, and text already shown returns without serving.
    while (guest.screen.find(text, from) == std::string::npos) {
        if (guest_clock::now() >= deadline) {
            return false;
        }
        pump(guest, 10);
    }
    return true;
}

void guest_serve_for(guest_machine& guest, double seconds)
{
    const auto deadline = guest_clock::now() + std::chrono::duration<double>(seconds);
    while (guest_clock::now() < deadline) {
        pump(guest, 10);
    }
}

void guest_type(guest_machine& guest, std::string_view keys)
{
    std::string pending(keys);
    while (!pending.empty()) {
        write_available(guest.console, pending);
        if (!pending.empty()) {
            // While the console takes no more keys, its output is still read and the device lines
            // are still served, so the guest can go on and make room.
            pump(guest, 10);
        }
    }
}

std::size_t guest_start(guest_machine& guest, const std::string& command)
{
    // Taken before typing, because pump may already add output to the screen while the keys are
    // being sent.
    const std::size_t from = guest.screen.size();
    guest_type(guest, command + "\n");
    return from;
}

// from must come from the guest_start of this command. The first marker after it is taken as the
// command's end, so commands have to run one at a time.
int guest_finish(guest_machine& guest, std::size_t from, std::string& output, double seconds)
{
    const auto deadline = guest_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t marker = 0;
    int status = done_status(guest.screen, from, marker);
    while (status < 0 && guest_clock::now() < deadline) {
        pump(guest, 10);
        status = done_status(guest.screen, from, marker);
    }
    // The marker line is left out: with from 100 and the marker at 130, output is the 30
    // characters between. On a time-out it is everything shown since from.
    output = status < 0 ? guest.screen.substr(from) : guest.screen.substr(from, marker - from);
    return status;
}

int guest_run(guest_machine& guest, const std::string& command, std::string& output, double seconds)
{
    // guest_start runs first, as its result is an argument, so the time allowed begins once the
    // command has been typed.
    return guest_finish(guest, guest_start(guest, command), output, seconds);
}

bool guest_file(guest_machine& guest, const std::string& name, std::string& contents)
{
    std::string dump;
    // Hex digits pass the console unchanged, which raw bytes might not. -An leaves out the
    // offsets, which would read as data, and -v keeps od from replacing repeated lines with an
    // asterisk. The name enters the shell line unquoted, so it must be a plain one.
    if (guest_run(guest, "od -An -v -tx1 " + name, dump) != 0) {
        return false;
    }
    contents.clear();
    // Takes two adjacent hex digits as a byte and steps over everything else: " 41 0a" gives 'A'
    // and a line feed. The condition also holds for an empty dump, which gives an empty file.
    for (std::size_t i = 0; i + 1 < dump.size(); ++i) {
        if (std::isxdigit(static_cast<unsigned char>(dump[i])) != 0 &&
            std::isxdigit(static_cast<unsigned char>(dump[i + 1])) != 0) {
            contents += static_cast<char>(std::stoi(dump.substr(i, 2), nullptr, 16));
            ++i;
        }
    }
    return true;
}

bool guest_write_file(guest_machine& guest, const std::string& name, std::string_view contents)
{
    std::string ignored;
    // Empties or creates the file, since the pieces below are appended. For empty contents this is
    // all that is written.
    if (guest_run(guest, ": >" + name, ignored) != 0) {
        return false;
    }
    // Each byte as an octal escape, a few hundred to a command line: well
    // within what the console's line editing takes.
    constexpr std::size_t chunk = 200;
    // 450 bytes go as 200, 200 and 50. At four characters a byte, a full piece is 800 characters
    // of escapes.
    for (std::size_t start = 0; start < contents.size(); start += chunk) {
        std::string escaped;
        // Unsigned, so that 0xFF is printed as \377 and not as a negative number's octal form.
        for (unsigned char byte : contents.substr(start, chunk)) {
            char octal[8];
            // A line feed becomes \012. With three digits each time, a digit that follows cannot
            // be drawn into the escape, and since every byte is escaped, quotes, percent signs and
            // backslashes mean nothing to the shell or to printf.
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            escaped += octal;
        }
        if (guest_run(guest, "printf '" + escaped + "' >>" + name, ignored) != 0) {
            return false;
        }
    }
    std::string written;
    // The file is read back and compared, so a byte lost or changed on the console makes the
    // result false.
    return guest_file(guest, name, written) && written == contents;
}
