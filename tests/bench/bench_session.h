// The test bench: runs a built program as a user meets it, on a
// pseudo-terminal that is its controlling terminal, standard input and
// output, with the serial line on a second pseudo-terminal whose far end the
// device emulator serves.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "device_model.h"
#include "emulator_line.h"

struct bench_options {
    bool raw_line = true;                     // line set raw first; false keeps the cooked defaults
    bool terminal_echo = false;               // the terminal echoes typed keys
    bool terminal_opost = false;              // the terminal post-processes output (LF -> CR LF)
    bool keyboard_pipe = false;               // standard input is a pipe instead of the terminal
    bool extra_descriptor = false;            // a further descriptor is open when the program starts
    int descriptors_in_use = 0;               // the lowest free descriptor when the program starts (0: 3)
    bool line_read_only = false;              // the device node can be opened for reading only
    bool line_unopenable = false;             // the device node cannot be opened at all
    bool trace_writes = false;                // the program runs under strace, its writes recorded
    bool paced = false;                       // the line moves bytes at its real rate
    bool line_rts_cts = false;                // RTS/CTS flow control on the line when the program starts
    std::string working_directory = {};       // empty: a fresh directory, removed afterwards
    std::string existing_line = {};           // show this node as the device instead of the bench's line
    std::vector<std::string> arguments = {};  // given to the program after its name
    bool without_namespace_rights = false;    // the program may not make mount namespaces
    std::vector<int> closed_descriptors = {}; // standard descriptors closed when the program starts
};

// One write call the program made, as strace saw it, with the path that the
// descriptor stood for at the time of the call.
struct traced_write {
    int descriptor;
    std::string path;
    std::string bytes;
};

// One system call as strace -y -xx recorded it: its name, the descriptor it
// was made on with the path that stood for, the bytes it carried (writes;
// for reads what it delivered) and its result (-1 when none is recorded).
struct traced_call {
    std::string name;
    int descriptor = -1;
    std::string path;
    std::string bytes;
    bool has_bytes = false;
    long result = -1;
};

// The calls recorded in a trace file written by strace -y -xx (one process,
// without -f), in order; lines that are not calls are left out.
std::vector<traced_call> traced_calls(const std::string& trace_file);

class bench_session {
public:
    bench_session();
    ~bench_session();
    bench_session(const bench_session&) = delete;
    bench_session& operator=(const bench_session&) = delete;

    // Starts the program; false with a reason when the bench cannot run here.
    bool start(const std::string& program, const bench_options& options, std::string& reason);

    void type(std::string_view keys); // keys, as the user types them
    void close_keyboard();            // end of keyboard input (keyboard_pipe only)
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

    // Serves terminal and line until the condition holds; false on time-out.
    bool wait_until(const std::function<bool()>& condition, double seconds = 10);
    bool wait_for_screen(std::string_view text, double seconds = 10);
    bool wait_for_received(std::size_t count, double seconds = 10);
    bool wait_until_ready(double seconds = 10);     // canonical input off on the terminal
    bool wait_until_line_open(double seconds = 10); // both sides of the line open in the program
    // Until the program has read every byte the device has sent so far.
    bool wait_for_line_drained(double seconds = 10);
    // Exit status once the program ends; -1 on time-out (the program is killed),
    // 128 + n for a signal.
    int wait_for_exit(double seconds = 10);
    // Serves terminal and line for a while, whatever happens.
    void serve_for(double seconds);

    bool exited() const { return exit_status_ >= 0; }
    pid_t process() const { return child_; } // the program, or the tracer it runs under
    termios terminal_settings() const;
    termios line_settings() const;
    std::vector<traced_write> traced_writes() const;
    // The write calls on the device node, in order.
    std::vector<std::string> device_write_calls() const;
    // Device bytes waiting on the line that the program has not read.
    std::size_t line_bytes_unread() const;
    // Typed keys waiting on the terminal that the program has not read.
    std::size_t keys_unread() const;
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
    std::string pending_keys_;
    std::string trace_directory_;
    bool own_directory_ = false;
};

// Where the built programs are.
std::string program_path(const char* name);

// Goes on when ok; otherwise skips the test, saying why, or under CI, which
// must run the whole bench, fails it.
#define BENCH_SKIP_UNLESS(ok, why, reason)                                                                   \
    do {                                                                                                     \
        if (!(ok)) {                                                                                         \
            if (std::getenv("CI") != nullptr) {                                                              \
                FAIL() << (why) << ": " << (reason);                                                         \
            }                                                                                                \
            GTEST_SKIP() << (why) << ": " << (reason);                                                       \
        }                                                                                                    \
    } while (false)

// Starts a session, or skips the test with the reason (fails it under CI).
#define START_OR_SKIP(session, program, options)                                                             \
    do {                                                                                                     \
        std::string bench_reason_;                                                                           \
        const bool bench_started_ = (session).start(program_path(program), (options), bench_reason_);        \
        BENCH_SKIP_UNLESS(bench_started_, "the bench cannot run here", bench_reason_);                       \
    } while (false)

// The names of the line's processing settings that are on, which would change
// or act on the bytes that pass: canonical input, signal characters, extended
// input, XON/XOFF, CR/LF translation, stripping, parity marks, output
// processing, and reads that wait for more than one byte or for a time.
// Empty for a line set raw.
std::string line_processing_on(const termios& settings);

// The write calls that send the bytes one per call.
std::vector<std::string> one_call_per_byte(std::string_view bytes);

// Bytes written as hex pairs, for readable failure messages.
std::string hex(std::string_view bytes);
