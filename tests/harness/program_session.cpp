// A session's serving loop, its controls and its waits: the terminal and
// the line served while a caller waits.
#include "harness/program_session.h"
#include "harness/read_available.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/temporary_directory.h"
#include "launch/program_launch.h"

namespace {

using session_clock = std::chrono::steady_clock;

// The most descriptors that any one of a process and its children (the
// program, when it runs under strace) holds open on the character device
// with this number. Each process counts alone, so that a line command the
// program runs, holding the line once, never adds to the program's count.
int descriptors_open_on(pid_t process, dev_t device)
{
    std::vector<std::string> processes = {std::to_string(process)};
    std::ifstream children("/proc/" + processes[0] + "/task/" + processes[0] + "/children");
    for (std::string child; children >> child;) {
        processes.push_back(child);
    }
    int most = 0;
    for (const std::string& id : processes) {
        int count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + id + "/fd", error)) {
            struct stat status {};
            if (stat(entry.path().c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
                status.st_rdev == device) {
                ++count;
            }
        }
        most = std::max(most, count);
    }
    return most;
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

// waitpid, again when a signal interrupted it.
pid_t wait_for_child(pid_t child, int* status, int options)
{
    pid_t result = -1;
    do {
        result = waitpid(child, status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

void close_descriptor(int& descriptor)
{
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

} // namespace

program_session::program_session()
    : directory(make_temporary_directory("plixa-session")), own_directory_(true)
{
}

program_session::~program_session()
{
    if (child_ > 0 && exit_status_ < 0) {
        kill(child_, SIGKILL);
        wait_for_child(child_, nullptr, 0);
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

void program_session::type(std::string_view keys)
{
    pending_keys_ += keys;
    pump_once(0);
}

void program_session::close_keyboard()
{
    wait_until([&] { return pending_keys_.empty(); }, 5);
    close_descriptor(keyboard_);
}

void program_session::pause_program()
{
    kill(child_, SIGSTOP);
    int status = 0;
    wait_for_child(child_, &status, WUNTRACED);
}

void program_session::resume_program()
{
    kill(child_, SIGCONT);
}

void program_session::hang_up()
{
    emulator_line_close(line);
}

void program_session::stall_line(bool stalled)
{
    emulator_line_stall(line, stalled);
}

std::size_t program_session::fill_line()
{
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

void program_session::kill_program(int signal_number)
{
    if (child_ > 0 && exit_status_ < 0) {
        kill(child_, signal_number);
    }
}

void program_session::kill_traced_program(int signal_number)
{
    if (child_ <= 0 || exit_status_ >= 0) {
        return;
    }
    // The tracer's only child is the program.
    std::ifstream children("/proc/" + std::to_string(child_) + "/task/" + std::to_string(child_) +
                           "/children");
    pid_t traced = -1;
    if (children >> traced && traced > 0) {
        kill(traced, signal_number);
    }
}

void program_session::pump_once(int longest_wait_milliseconds)
{
    if (!pending_keys_.empty()) {
        const int target = keyboard_ >= 0 ? keyboard_ : terminal_master_;
        const ssize_t count = write(target, pending_keys_.data(), pending_keys_.size());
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
    if (!pending_keys_.empty()) {
        wait = std::min(wait, 1);
    }
    poll(entries, 3, wait);
    read_available(terminal_master_, screen);
    if (errors_ >= 0) {
        read_available(errors_, errors);
    }
    while (emulator_pump(device, line, pace)) {
    }
    collect_exit();
}

void program_session::collect_exit()
{
    if (child_ <= 0 || exit_status_ >= 0) {
        return;
    }
    int status = 0;
    if (wait_for_child(child_, &status, WNOHANG) != child_) {
        return;
    }
    exit_status_ = exit_status_from_wait(status);
    ending_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // What the program wrote just before it ended.
    read_available(terminal_master_, screen);
    if (errors_ >= 0) {
        read_available(errors_, errors);
    }
    while (emulator_pump(device, line, pace)) {
    }
}

bool program_session::wait_until(const std::function<bool()>& condition, double seconds)
{
    const auto deadline = session_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (session_clock::now() >= deadline) {
            return false;
        }
        pump_once(5);
    }
    return true;
}

bool program_session::wait_for_screen(std::string_view text, double seconds)
{
    const auto shown = [&] { return screen.find(text) != std::string::npos; };
    return wait_until([&] { return shown() || exited(); }, seconds) && shown();
}

bool program_session::wait_for_received(std::size_t count, double seconds)
{
    return wait_until([&] { return device.received.size() >= count; }, seconds);
}

bool program_session::wait_until_ready(double seconds)
{
    if (keys_ == keyboard::pipe) {
        return true;
    }
    return wait_until([&] { return exited() || (terminal_settings().c_lflag & ICANON) == 0; }, seconds);
}

bool program_session::wait_until_line_open(double seconds)
{
    struct stat line_status {};
    if (stat(line_node.c_str(), &line_status) != 0) {
        return false;
    }
    return wait_until([&] { return exited() || descriptors_open_on(child_, line_status.st_rdev) >= 2; },
                      seconds);
}

bool program_session::wait_for_line_drained(double seconds)
{
    // The line's driver may still be passing bytes on for a moment after the
    // emulator wrote them, so the queue must stay empty for a while.
    const auto settle = std::chrono::milliseconds(50);
    auto empty_since = session_clock::now();
    bool was_empty = false;
    return wait_until(
        [&] {
            const bool empty = device.output.empty() && line.slave >= 0 && line_bytes_unread() == 0;
            if (empty && !was_empty) {
                empty_since = session_clock::now();
            }
            was_empty = empty;
            return empty && session_clock::now() - empty_since >= settle;
        },
        seconds);
}

int program_session::wait_for_exit(double seconds)
{
    if (!wait_until([&] { return exited(); }, seconds)) {
        kill(child_, SIGKILL);
        wait_for_child(child_, nullptr, 0);
        exit_status_ = 999;
        return -1;
    }
    return exit_status_;
}

void program_session::serve_for(double seconds)
{
    const auto deadline = session_clock::now() + std::chrono::duration<double>(seconds);
    wait_until([&] { return session_clock::now() >= deadline; }, seconds + 1);
}
