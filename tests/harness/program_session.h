// A program session: runs a program as a user meets it, on a
// pseudo-terminal that is its controlling terminal, standard input and
// output, with the serial line on a second pseudo-terminal whose far end the
// emulated device serves. The end-to-end tests and the benchmark drive
// programs through it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "emulator/device_emulator.h"
#include "emulator/emulator_line.h"
#include "harness/program_start.h"

// One write call the program made, as strace saw it, with the path that the
// descriptor stood for at the time of the call, and when strace saw the call
// begin, in microseconds of the wall clock: the program was stopped then,
// before the call had done anything.
struct traced_write {
    int descriptor;
    std::string path;
    std::string bytes;
    long long microseconds;
};

// How a session's start went.
enum class start_result {
    started,
    // The machine cannot give the bench what it needs: the rights to make
    // a mount namespace, strace.
    machine_lacks,
    // This user may not make the mount namespace, and root may.
    needs_root,
    // Anything else: the line, the terminal, the pipes, the program's own
    // start (a program that cannot be executed).
    failed,
};

class program_session {
public:
    program_session();
    ~program_session();
    program_session(const program_session&) = delete;
    program_session& operator=(const program_session&) = delete;

    // Starts the program, found at its path; otherwise says which kind of
    // reason stopped it, and the reason.
    start_result start(const std::string& program, const program_start& how, std::string& reason);

    void type(std::string_view keys); // keys, as the user types them
    void close_keyboard();            // end of keyboard input (keys from a pipe only)
    void pause_program();             // SIGSTOP, so that input piles up
    void resume_program();            // SIGCONT
    void hang_up();                   // the line goes away, as a pulled adapter
    void stall_line(bool stalled);    // the line takes no bytes, as with CTS held low
    // Fills the line towards the device until it holds no more, as a device
    // that has stopped taking bytes leaves it: the program's next write to the
    // device waits until the device takes some. Only for a device that takes
    // nothing (line.faults.takes_nothing); returns the bytes put on the line.
    std::size_t fill_line();
    void kill_program(int signal_number);
    // The signal to the program itself when it runs under strace, which
    // holds the signals sent to it until the program ends.
    void kill_traced_program(int signal_number);

    // Serves terminal and line until the condition holds; false on time-out.
    bool wait_until(const std::function<bool()>& condition, double seconds = 10);
    // Until the text is on the screen; false on time-out, or as soon as the
    // program has ended without showing it, since its screen is complete then.
    bool wait_for_screen(std::string_view text, double seconds = 10);
    bool wait_for_received(std::size_t count, double seconds = 10);
    // Until the program takes keys one at a time: canonical input off on the
    // terminal; at once for keys from a pipe.
    bool wait_until_ready(double seconds = 10);
    bool wait_until_line_open(double seconds = 10); // both sides of the line open in the program
    // Until the program has read every byte the device has sent so far.
    bool wait_for_line_drained(double seconds = 10);
    // Exit status once the program ends; -1 on time-out (the program is killed),
    // 128 + n for a signal.
    int wait_for_exit(double seconds = 10);
    // Serves terminal and line for a while, whatever happens.
    void serve_for(double seconds);

    bool exited() const { return exit_status_ >= 0; }
    // The signal that ended the program; 0 when it exited, or still runs.
    int ending_signal() const { return ending_signal_; }
    pid_t process() const { return child_; } // the program, or the tracer it runs under
    keyboard keys() const { return keys_; }
    termios terminal_settings() const;
    termios terminal_settings_at_start() const { return terminal_at_start_; } // as the program found them
    termios line_settings() const;
    std::vector<traced_write> traced_writes() const;
    // The write calls on the device node, in order.
    std::vector<std::string> device_write_calls() const;
    // Device bytes waiting on the line that the program has not read.
    std::size_t line_bytes_unread() const;
    // Typed keys waiting on the terminal that the program has not read.
    std::size_t keys_unread() const;
    // The program's controlling terminal as /proc gives it (tty_nr, the
    // kernel's encoding of its device number): 0 for none, -1 once the
    // program is gone.
    long controlling_terminal() const;
    // The command lines of the program's descendants, children first, each
    // with its arguments joined by blanks.
    std::vector<std::string> descendant_commands() const;
    std::string file(const std::string& name) const; // a file of the working directory
    bool file_exists(const std::string& name) const;
    void write_file(const std::string& name, std::string_view contents) const;

    device_emulator device;
    emulator_line line;
    line_pace pace;
    std::string screen;    // everything the program wrote to the terminal
    std::string errors;    // everything on standard error
    std::string directory; // the program's working directory, there from the start
    std::string line_node; // the node bound over the device path

private:
    void pump_once(int longest_wait_milliseconds);
    void collect_exit();

    pid_t child_ = -1;
    int terminal_master_ = -1;
    int terminal_slave_ = -1;
    int keyboard_ = -1; // write end of the keyboard pipe
    int errors_ = -1;   // read end of the standard error pipe
    int exit_status_ = -1;
    int ending_signal_ = 0;
    termios terminal_at_start_{};
    keyboard keys_ = keyboard::terminal;
    std::string pending_keys_;
    std::string trace_directory_;
    bool own_directory_ = false;
};
