// The test bench's process handling: pseudo-terminals, the child's set-up
// and the loop that serves the terminal and the line while a test waits.
#include "bench_session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include "line_namespace.h"
#include "program_launch.h"
#include "pseudo_terminal.h"
#include "serial_link.h"

namespace {

using bench_clock = std::chrono::steady_clock;

// A fresh directory under the system's temporary directory.
std::string make_temporary_directory(const char* purpose)
{
    // mkdtemp writes the random letters over the six X characters in place, so it needs a writable
    // buffer that ends in a null. On failure the function returns an empty string, and the
    // session's destructor skips the removal of a directory with an empty name.
    std::string pattern = (std::filesystem::temp_directory_path() / purpose).string() + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

// Opens a pseudo-terminal pair for the user's terminal, cooked as a new
// terminal is, with echo and output post-processing as the options say.
bool open_terminal(int& master, int& slave, const bench_options& options, std::string& error)
{
    pseudo_terminal pair;
    if (!open_pseudo_terminal(pair, error)) {
        return false;
    }
    const auto set_up = [&options](termios& settings) {
        if (!options.terminal_echo) {
            settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        }
        if (!options.terminal_opost) {
            settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        }
    };
    // The caller's descriptors are set only after this has succeeded. On failure the pair is
    // closed here and both stay as they were, so the session's destructor finds nothing to close
    // twice.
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

// Bytes in a terminal's input queue, not yet read; 0 for a closed one.
std::size_t unread_input(int descriptor)
{
    int count = 0;
    if (descriptor < 0 || ioctl(descriptor, FIONREAD, &count) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(count);
}

// How many descriptors a process and its children (the program, when it runs
// under strace) hold open on the character device with this number.
int descriptors_open_on(pid_t process, dev_t device)
{
    // The kernel lists the child processes of the main thread in this file, separated by spaces.
    // Grandchildren are not followed: the tracer and the program directly below it are enough.
    std::vector<std::string> processes = {std::to_string(process)};
    std::ifstream children("/proc/" + processes[0] + "/task/" + processes[0] + "/children");
    for (std::string child; children >> child;) {
        processes.push_back(child);
    }
    int count = 0;
    for (const std::string& id : processes) {
        std::error_code error;
        // With an error code passed, a directory that cannot be opened, as when the process has
        // just ended, gives an empty loop instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + id + "/fd", error)) {
            struct stat status {};
            // stat follows the link under fd to the open node itself. Comparing device numbers
            // rather than paths finds the line also when the program opened it under another name.
            if (stat(entry.path().c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
                status.st_rdev == device) {
                ++count;
            }
        }
    }
    return count;
}

// A Unix socket node: open() on it fails, whatever the caller's rights.
std::string make_socket_node(const std::string& directory)
{
    std::string path = directory + "/unopenable";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "bench: cannot make the socket node %s\n", path.c_str());
    }
    // The node stays in the file system after its socket is closed; it goes when the directory
    // that holds it is removed.
    close(listener);
    return path;
}

// Removes the rights that let root open a node against its mode bits, for
// this process and every program it executes.
void drop_override_rights()
{
    // The bounding set limits what an execve can grant, so the loss takes effect when the program
    // is executed. CAP_FOWNER goes too, because it would let the program change the mode of a node
    // it does not own.
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0);
}

// Fills every descriptor from 3 up to, not including, the given one, raising
// the process's limit where it is lower.
void occupy_descriptors(int lowest_free)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // dup2 fails for a number at or above the limit, and the 64 on top leave the program room to
    // open its own descriptors. For a lowest_free of 1024 under a limit of 1024 this asks for
    // 1088, or for the hard limit if that is lower.
    const rlim_t wanted = static_cast<rlim_t>(lowest_free) + 64;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int spare = open("/dev/null", O_RDONLY);
    for (int descriptor = 3; descriptor < lowest_free; ++descriptor) {
        if (descriptor != spare) {
            dup2(spare, descriptor);
        }
    }
    // Within the range the spare is itself one of the fillers and must stay open. At or above
    // lowest_free it would take a number that has to be free: with lowest_free 10, a spare on 5
    // stays and one on 12 is closed.
    if (spare >= lowest_free) {
        close(spare);
    }
}

// Removes the right to make mount namespaces from every program this
// process executes.
void drop_namespace_rights()
{
    prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0);
}

// Reads whatever a non-blocking descriptor holds now.
void read_available(int descriptor, std::string& into)
{
    char buffer[4096];
    for (;;) {
        // The loop ends alike at an empty queue, at end of file and on an error, so callers learn
        // of an ending only through the child's exit status. A blocking descriptor would hang here
        // once its bytes were used up.
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return;
    }
}

// Writes filler bytes to a non-blocking descriptor until it takes no more;
// returns how many it took.
std::size_t write_until_full(int descriptor)
{
    const std::string filler(4096, 'F');
    std::size_t taken = 0;
    for (;;) {
        const ssize_t count = write(descriptor, filler.data(), filler.size());
        if (count > 0) {
            taken += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return taken;
    }
}

// Setting the descriptor to -1 makes a second close do nothing, so the destructor can follow
// close_keyboard without closing a number that has since been given out again.
void close_descriptor(int& descriptor)
{
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

// Decodes the run of \xNN escapes (strace -xx) that starts at position and
// moves position past it.
std::string take_escaped(const std::string& text, std::size_t& position)
{
    std::string bytes;
    // An escape takes four characters: \x41\x0A becomes the two bytes A and line feed and moves
    // position on by 8. The run ends at the first other character, normally the closing quote or
    // bracket, which is left for the caller to check.
    while (position + 4 <= text.size() && text.compare(position, 2, "\\x") == 0) {
        bytes += static_cast<char>(std::stoi(text.substr(position + 2, 2), nullptr, 16));
        position += 4;
    }
    return bytes;
}

// True for the characters of a system call's name.
bool is_call_name_character(char c)
{
    // The character functions are undefined for negative values, which a plain char can hold.
    const auto byte = static_cast<unsigned char>(c);
    return std::islower(byte) != 0 || std::isdigit(byte) != 0 || c == '_';
}

// The number after the last " = " of a traced call; -1 when there is none.
long traced_result(const std::string& text)
{
    const std::size_t equals = text.rfind(" = ");
    if (equals == std::string::npos) {
        return -1;
    }
    // A result strace shows as "?" gives strtol no digits, so end does not move and -1 comes back.
    // A call that failed is recorded as "= -1 EAGAIN ..." and gives -1 as well; callers cannot
    // tell the two apart.
    char* end = nullptr;
    const long result = std::strtol(text.c_str() + equals + 3, &end, 10);
    return end == text.c_str() + equals + 3 ? -1 : result;
}

// Reads one line of strace's record of a call, NAME(FD<PATH>, "BYTES", ...)
// = RESULT, where the descriptor, its path and the bytes may be missing;
// false for a line that is not a call.
bool parse_traced_call(const std::string& text, traced_call& call)
{
    const std::size_t open = text.find('(');
    // A bracket at the very start needs its own test, because all_of is true for an empty range
    // and would accept a call without a name.
    if (open == 0 || open == std::string::npos ||
        !std::all_of(text.begin(), text.begin() + static_cast<long>(open), is_call_name_character)) {
        return false;
    }
    call = traced_call{};
    call.name = text.substr(0, open);
    call.result = traced_result(text);
    std::size_t position = open + 1;
    // Calls whose first argument is not a number, such as openat(AT_FDCWD, ...), still count as
    // calls; they carry just their name and result, and the descriptor stays -1.
    if (position >= text.size() || std::isdigit(static_cast<unsigned char>(text[position])) == 0) {
        return true;
    }
    std::size_t digits = 0;
    call.descriptor = std::stoi(text.substr(position), &digits);
    position += digits;
    if (text.compare(position, 1, "<") == 0) {
        ++position;
        call.path = take_escaped(text, position);
        // take_escaped stops at the first character that is not an escape. If that is not the
        // closing bracket, the path was not written wholly in escapes and the line is turned down.
        if (text.compare(position, 1, ">") != 0) {
            return false;
        }
        ++position;
    }
    if (text.compare(position, 3, ", \"") == 0) {
        position += 3;
        call.bytes = take_escaped(text, position);
        // The closing quote sets has_bytes, which tells a call with an empty string from one with
        // no string at all: both leave bytes empty.
        call.has_bytes = text.compare(position, 1, "\"") == 0;
    }
    return true;
}

} // namespace

std::string program_path(const char* name)
{
    return std::string(PLIXA_BIN_DIR) + "/" + name;
}

std::string hex(std::string_view bytes)
{
    std::string text;
    // Room for two digits, a space and the closing null. The text "A" followed by a line feed
    // gives "41 0A ", with a space at the end.
    char pair[4];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", c);
        text += pair;
    }
    return text;
}

// The directory is made here rather than in start, so that a test can put files into it before the
// program runs.
bench_session::bench_session() : directory(make_temporary_directory("plixa-bench")), own_directory_(true) {}

// A program still running is killed and reaped first, before its terminal, its line and its
// directories go. A status of 0 or more means there is nothing left to reap. The trace directory
// always goes, the working directory only if the session made it.
bench_session::~bench_session()
{
    if (child_ > 0 && exit_status_ < 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    emulator_line_close(line);
    close_descriptor(terminal_master_);
    close_descriptor(terminal_slave_);
    close_descriptor(keyboard_);
    close_descriptor(errors_);
    std::error_code ignored;
    if (own_directory_ && !directory.empty()) {
        std::filesystem::remove_all(directory, ignored);
    }
    if (!trace_directory_.empty()) {
        std::filesystem::remove_all(trace_directory_, ignored);
    }
}

// Checks what the bench needs before it opens anything, then sets up line, terminal and pipes and
// launches the program. Call it once per session: a second call would overwrite the child's number
// and the terminal's descriptors without releasing them.
bool bench_session::start(const std::string& program, const bench_options& options, std::string& reason)
{
    if (!line_namespace_available(serial_device_path, reason)) {
        return false;
    }
    if (options.trace_writes && access("/usr/bin/strace", X_OK) != 0) {
        reason = "strace is not installed (apt-get install strace)";
        return false;
    }
    // The fresh directory gives way to the caller's, together with any files written into it
    // before start. The caller's directory is not owned, so the destructor leaves it in place.
    if (!options.working_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        directory = options.working_directory;
        own_directory_ = false;
    }
    // Made without tracing too, as it also holds the socket node that stands in for a line that
    // cannot be opened.
    trace_directory_ = make_temporary_directory("plixa-trace");
    if (!emulator_line_open(line, options.raw_line, reason) ||
        !open_terminal(terminal_master_, terminal_slave_, options, reason) ||
        !set_line_rts_cts(line, options.line_rts_cts, reason)) {
        return false;
    }
    pace.paced = options.paced;
    pace.start = std::chrono::steady_clock::now();
    line_node = options.line_unopenable ? make_socket_node(trace_directory_) : line.slave_path;
    // A node named by the caller takes precedence over both the bench's own line and the socket
    // node.
    if (!options.existing_line.empty()) {
        line_node = options.existing_line;
    }
    // The mode bits alone do not stop root from opening the node for writing; the set-up below
    // drops the rights that would override them.
    if (options.line_read_only) {
        fchmod(line.slave, 0444);
    }

    // Close-on-exec keeps the pipes' own descriptors out of the program, while the copies dup2
    // makes on 0 and 2 do not carry the flag and stay open. If the program inherited the keyboard
    // pipe's write end, it would never see the end of its input.
    int keyboard_pipe[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    if ((options.keyboard_pipe && pipe2(keyboard_pipe, O_CLOEXEC) != 0) ||
        pipe2(error_pipe, O_CLOEXEC) != 0) {
        reason = "cannot make pipes";
        return false;
    }
    // The child's set-up. setsid comes first because only a session leader without a controlling
    // terminal can take one with TIOCSCTTY.
    const auto prepare = [&](std::string& error) {
        setsid();
        ioctl(terminal_slave_, TIOCSCTTY, 0);
        dup2(options.keyboard_pipe ? keyboard_pipe[0] : terminal_slave_, 0);
        dup2(terminal_slave_, 1);
        dup2(error_pipe[1], 2);
        if (options.extra_descriptor) {
            const int spare = open("/dev/null", O_RDONLY);
            dup2(spare, 3);
            dup2(spare, 4);
        }
        if (options.descriptors_in_use > 0) {
            occupy_descriptors(options.descriptors_in_use);
        }
        // Closing comes after the steps above that open /dev/null: open takes the lowest free
        // number and would otherwise land on the standard descriptor that is to be closed.
        for (const int descriptor : options.closed_descriptors) {
            close(descriptor);
        }
        if (chdir(directory.c_str()) != 0) {
            error = "cannot enter " + directory;
            return false;
        }
        if (options.line_read_only) {
            drop_override_rights();
        }
        if (options.without_namespace_rights) {
            drop_namespace_rights();
        }
        if (options.trace_writes) {
            // The leak checker cannot run under a tracer; the other checks still do.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        }
        return true;
    };
    std::vector<std::string> arguments;
    if (options.trace_writes) {
        // take_escaped relies on -xx, which writes every string in hex escapes, and the paths come
        // from -y. Strings are recorded up to 65536 bytes. The separate output file keeps the
        // record out of the program's standard error. Under tracing, child_ is strace and the
        // program is its child.
        arguments = {"/usr/bin/strace",
                     "-qq",
                     "-xx",
                     "-y",
                     "-s",
                     "65536",
                     "-e",
                     "trace=write",
                     "-e",
                     "signal=none",
                     "-o",
                     trace_directory_ + "/writes"};
    }
    arguments.push_back(program);
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    child_ = launch_on_line(line_node, serial_device_path, arguments, prepare, invoking_user{}, reason);
    close(error_pipe[1]);
    // The session keeps just the write end, so closing it in close_keyboard ends the program's
    // input.
    if (options.keyboard_pipe) {
        close(keyboard_pipe[0]);
        keyboard_ = keyboard_pipe[1];
    }
    errors_ = error_pipe[0];
    // read_available reads until nothing is left, so a blocking pipe would stop the whole serving
    // loop.
    fcntl(errors_, F_SETFL, O_NONBLOCK);
    // With a status set, exited() is true and waits that look for the end return at once instead
    // of running to their time-out.
    if (child_ < 0) {
        exit_status_ = 127;
        return false;
    }
    return true;
}

// Keys are queued behind earlier ones, and one pass without waiting sends what fits; the rest goes
// out in later passes.
void bench_session::type(std::string_view keys)
{
    pending_keys_ += keys;
    pump_once(0);
}

// Queued keys get up to five seconds to go out, so that the end of input does not overtake them.
// Without a keyboard pipe there is no descriptor to close and this just waits.
void bench_session::close_keyboard()
{
    wait_until([&] { return pending_keys_.empty(); }, 5);
    close_descriptor(keyboard_);
}

void bench_session::pause_program()
{
    kill(child_, SIGSTOP);
    int status = 0;
    // Waits until the stop is reported; kill alone returns while the program may still be reading.
    waitpid(child_, &status, WUNTRACED);
}

void bench_session::resume_program()
{
    kill(child_, SIGCONT);
}

void bench_session::hang_up()
{
    emulator_line_close(line);
}

void bench_session::stall_line(bool stalled)
{
    emulator_line_stall(line, stalled);
}

std::size_t bench_session::fill_line()
{
    // A descriptor opened separately has its own non-blocking flag, so the program's writes on the
    // line still block. O_NOCTTY keeps the line from becoming the bench's controlling terminal.
    const int filler = open(line.slave_path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0) {
        return 0;
    }
    // The line's driver moves bytes on between its buffers for a moment after
    // a write, which may make room again: the line is full once a write after
    // a pause finds none.
    std::size_t total = 0;
    for (std::size_t taken = write_until_full(filler); taken > 0; taken = write_until_full(filler)) {
        total += taken;
        poll(nullptr, 0, 20);
    }
    close(filler);
    return total;
}

void bench_session::kill_program(int signal_number)
{
    // Once the child has been reaped, its number may belong to another process.
    if (child_ > 0 && exit_status_ < 0) {
        kill(child_, signal_number);
    }
}

// One pass of the serving loop: send keys, wait for activity, collect the program's output, let
// the emulator work, look for the exit. The wait functions progress only through this, so terminal
// and line stand still between calls.
void bench_session::pump_once(int longest_wait_milliseconds)
{
    if (!pending_keys_.empty()) {
        const int target = keyboard_ >= 0 ? keyboard_ : terminal_master_;
        const ssize_t count = write(target, pending_keys_.data(), pending_keys_.size());
        // A write may take part of the keys or none; what was not taken stays at the front for the
        // next pass.
        if (count > 0) {
            pending_keys_.erase(0, static_cast<std::size_t>(count));
        }
    }
    pollfd entries[3] = {};
    entries[0] = {terminal_master_, POLLIN, 0};
    entries[1] = {errors_, POLLIN, 0};
    int line_wait = -1;
    emulator_poll_setup(device, line, pace, entries[2], line_wait);
    int wait = longest_wait_milliseconds;
    if (line_wait >= 0) {
        wait = std::min(wait, line_wait);
    }
    // poll does not watch for room to write keys, so the wait is kept short to try again soon. A
    // requested 5 ms with a line_wait of 3 becomes 3, and 1 while keys are pending.
    if (!pending_keys_.empty()) {
        wait = std::min(wait, 1);
    }
    // Entries with a negative descriptor are skipped by poll, so one that is not open does no
    // harm.
    poll(entries, 3, wait);
    read_available(terminal_master_, screen);
    if (errors_ >= 0) {
        read_available(errors_, errors);
    }
    while (emulator_pump(device, line, pace)) {
    }
    collect_exit();
}

void bench_session::collect_exit()
{
    if (child_ <= 0 || exit_status_ >= 0) {
        return;
    }
    int status = 0;
    // With WNOHANG the call returns 0 while the child is running. The child's number comes back
    // once only, which is why a known status ends this function early.
    if (waitpid(child_, &status, WNOHANG) != child_) {
        return;
    }
    exit_status_ = exit_status_from_wait(status);
    // What the program wrote just before it ended.
    read_available(terminal_master_, screen);
    if (errors_ >= 0) {
        read_available(errors_, errors);
    }
    while (emulator_pump(device, line, pace)) {
    }
}

// The condition is tested before the deadline, so one that already holds succeeds even with 0
// seconds. It is tested again after each pass of at most about 5 ms.
bool bench_session::wait_until(const std::function<bool()>& condition, double seconds)
{
    const auto deadline = bench_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (bench_clock::now() >= deadline) {
            return false;
        }
        pump_once(5);
    }
    return true;
}

// Searches all the text kept in screen, so text that appeared before the call counts too.
bool bench_session::wait_for_screen(std::string_view text, double seconds)
{
    return wait_until([&] { return screen.find(text) != std::string::npos; }, seconds);
}

bool bench_session::wait_for_received(std::size_t count, double seconds)
{
    return wait_until([&] { return device.received.size() >= count; }, seconds);
}

// The end of the program also counts as success, so that a failed start does not use up the
// time-out; callers that need it running must check exited().
bool bench_session::wait_until_ready(double seconds)
{
    return wait_until([&] { return exited() || (terminal_settings().c_lflag & ICANON) == 0; }, seconds);
}

bool bench_session::wait_until_line_open(double seconds)
{
    // The node's device number is read once, outside the program. A missing node fails at once,
    // and as in wait_until_ready the program's end also stops the wait.
    struct stat line_status {};
    if (stat(line_node.c_str(), &line_status) != 0) {
        return false;
    }
    return wait_until([&] { return exited() || descriptors_open_on(child_, line_status.st_rdev) >= 2; },
                      seconds);
}

bool bench_session::wait_for_line_drained(double seconds)
{
    // The line's driver may still be passing bytes on for a moment after the
    // emulator wrote them, so the queue must stay empty for a while.
    const auto settle = std::chrono::milliseconds(50);
    auto empty_since = bench_clock::now();
    bool was_empty = false;
    return wait_until(
        [&] {
            const bool empty = device.output.empty() && line.slave >= 0 && line_bytes_unread() == 0;
            // The clock restarts each time the line turns empty. If it is empty at 100 ms, holds
            // bytes at 120 and is empty again at 130, the wait succeeds from 180 ms on.
            if (empty && !was_empty) {
                empty_since = bench_clock::now();
            }
            was_empty = empty;
            return empty && bench_clock::now() - empty_since >= settle;
        },
        seconds);
}

int bench_session::wait_for_exit(double seconds)
{
    if (!wait_until([&] { return exited(); }, seconds)) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
        // Marks the killed program as ended, so that nothing signals or reaps it again. 999 lies
        // outside the range of real statuses; this call returns -1, a later one would return 999.
        exit_status_ = 999;
        return -1;
    }
    return exit_status_;
}

void bench_session::serve_for(double seconds)
{
    // The condition itself ends the wait at the deadline; the extra second keeps the time-out of
    // wait_until from coming first.
    const auto deadline = bench_clock::now() + std::chrono::duration<double>(seconds);
    wait_until([&] { return bench_clock::now() >= deadline; }, seconds + 1);
}

termios bench_session::terminal_settings() const
{
    termios settings{};
    tcgetattr(terminal_slave_, &settings);
    return settings;
}

termios bench_session::line_settings() const
{
    termios settings{};
    // Both ends of a pseudo-terminal share one set of settings on Linux, so the master answers
    // when the slave end is closed.
    tcgetattr(line.slave >= 0 ? line.slave : line.master, &settings);
    return settings;
}

std::vector<traced_call> traced_calls(const std::string& trace_file)
{
    std::vector<traced_call> calls;
    // A trace file that cannot be opened gives an empty list, the same as a trace without calls.
    std::ifstream trace(trace_file);
    std::string text;
    while (std::getline(trace, text)) {
        traced_call call;
        if (parse_traced_call(text, call)) {
            calls.push_back(call);
        }
    }
    return calls;
}

std::vector<traced_write> bench_session::traced_writes() const
{
    std::vector<traced_write> writes;
    for (const traced_call& call : traced_calls(trace_directory_ + "/writes")) {
        // The result is not looked at: a write that failed or took part of its bytes is listed
        // with all the bytes it was given.
        if (call.name == "write" && call.descriptor >= 0 && call.has_bytes) {
            writes.push_back({call.descriptor, call.path, call.bytes});
        }
    }
    return writes;
}

std::vector<std::string> bench_session::device_write_calls() const
{
    std::vector<std::string> calls;
    for (const traced_write& call : traced_writes()) {
        // The program sees the line under the device path, whatever node was bound there, so this
        // path is compared and not line_node.
        if (call.path == serial_device_path) {
            calls.push_back(call.bytes);
        }
    }
    return calls;
}

std::size_t bench_session::line_bytes_unread() const
{
    return unread_input(line.slave);
}

std::size_t bench_session::keys_unread() const
{
    return unread_input(terminal_slave_);
}

std::string line_processing_on(const termios& settings)
{
    // Each entry names the field its flag lives in through a member pointer, so one loop covers
    // the local, input and output flags.
    const struct {
        tcflag_t termios::*field;
        tcflag_t flag;
        const char* name;
    } flags[] = {
        {&termios::c_lflag, ICANON, "icanon"}, {&termios::c_lflag, ISIG, "isig"},
        {&termios::c_lflag, IEXTEN, "iexten"}, {&termios::c_iflag, IXON, "ixon"},
        {&termios::c_iflag, IXOFF, "ixoff"},   {&termios::c_iflag, ICRNL, "icrnl"},
        {&termios::c_iflag, INLCR, "inlcr"},   {&termios::c_iflag, IGNCR, "igncr"},
        {&termios::c_iflag, ISTRIP, "istrip"}, {&termios::c_iflag, IUCLC, "iuclc"},
        {&termios::c_iflag, PARMRK, "parmrk"}, {&termios::c_oflag, OPOST, "opost"},
    };
    std::string on;
    for (const auto& f : flags) {
        if ((settings.*f.field & f.flag) != 0) {
            on += std::string(on.empty() ? "" : " ") + f.name;
        }
    }
    // Reads that return with each single byte have VMIN 1 and VTIME 0. Other values are written
    // out, so VMIN 0 with VTIME 1 adds "min 0 time 1".
    if (settings.c_cc[VMIN] != 1 || settings.c_cc[VTIME] != 0) {
        on += (on.empty() ? "min " : " min ") + std::to_string(settings.c_cc[VMIN]) + " time " +
              std::to_string(settings.c_cc[VTIME]);
    }
    return on;
}

std::vector<std::string> one_call_per_byte(std::string_view bytes)
{
    std::vector<std::string> calls;
    for (char byte : bytes) {
        // Builds a string of one character from a count and a byte, which also works for a null
        // byte. "AB" gives "A" and "B", in the form device_write_calls returns.
        calls.emplace_back(1, byte);
    }
    return calls;
}

std::string bench_session::file(const std::string& name) const
{
    // A missing file reads as empty, so file_exists is needed to tell the two apart. Binary mode
    // keeps the bytes as they are.
    std::ifstream stream(directory + "/" + name, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

bool bench_session::file_exists(const std::string& name) const
{
    return std::filesystem::exists(directory + "/" + name);
}

void bench_session::write_file(const std::string& name, std::string_view contents) const
{
    // Opening for output empties a file that is already there, so the contents replace the old
    // ones.
    std::ofstream stream(directory + "/" + name, std::ios::binary);
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}
