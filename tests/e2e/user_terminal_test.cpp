// How the three programs leave the user's terminal, end to end: with the
// settings it had when they started, however they end, while the line keeps
// what the line command set; and the terminal left alone when the keys come
// from a pipe.
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/line_processing.h"
#include "harness/same_terminal_settings.h"
#include "harness/serial_programs.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"

namespace {

// One way a program ends. Unless it ends by itself at its start, the program
// is first brought to where it takes keys, with canonical input off on its
// terminal, and then ended.
struct way_out {
    const char* what;
    bool load_only = false;           // only plixa_load has this way out
    program_start how = {};           // how the program is started
    bool line_busy = false;           // another program holds the line
    bool line_not_a_terminal = false; // a regular file stands at the device path
    int status = 0;                   // the exit status, when no signal ends the program
    int signal_number = 0;            // the signal that ends it
    bool line_kept = false;           // the line is still there afterwards, as the program left it
    std::function<void(program_session&, const serial_program&)> end = nullptr; // null: it ends at start
};

const std::string one_record = "001 ABCDEFGHIJK LM NOP\n";

// The way out by a signal, which send brings about once the program runs.
way_out ended_by(const char* what, int signal_number, const std::function<void(program_session&)>& send)
{
    return way_out{.what = what,
                   .signal_number = signal_number,
                   .line_kept = true,
                   .end = [send](program_session& session, const serial_program&) { send(session); }};
}

std::vector<way_out> ways_out()
{
    const auto kill_with = [](int signal_number) {
        return [signal_number](program_session& session) { session.kill_program(signal_number); };
    };
    return {
        {.what = "TAB",
         .line_kept = true,
         .end = [](program_session& session, const serial_program&) { session.type("\t"); }},
        {.what = "TAB on a terminal that echoes",
         .how = {.keys = keyboard::echoing_terminal},
         .line_kept = true,
         .end = [](program_session& session, const serial_program&) { session.type("\t"); }},
        {.what = "a completed download",
         .load_only = true,
         .line_kept = true,
         .end =
             [](program_session& session, const serial_program&) {
                 fill_default_banks(session.device);
                 session.type("D");
             }},
        {.what = "a completed upload",
         .load_only = true,
         .line_kept = true,
         .end =
             [](program_session& session, const serial_program&) {
                 session.write_file("plixa_memorybank", one_record);
                 session.type("U");
             }},
        {.what = "an upload without a memory bank file",
         .load_only = true,
         .status = 1,
         .line_kept = true,
         .end = [](program_session& session, const serial_program&) { session.type("U"); }},
        {.what = "a download whose file cannot be made",
         .load_only = true,
         .status = 1,
         .line_kept = true,
         .end =
             [](program_session& session, const serial_program&) {
                 std::filesystem::create_directory(session.directory + "/plixa_memorybank.partial");
                 session.type("D");
             }},
        {.what = "a device that cannot be opened", .how = {.line = line_state::unopenable_node}, .status = 1},
        {.what = "a line that the line command did not set up", .line_not_a_terminal = true, .status = 1},
        {.what = "a busy line", .line_busy = true, .status = 1},
        {.what = "a lost line",
         .status = 1,
         .end = [](program_session& session, const serial_program&) { session.hang_up(); }},
        {.what = "a failed write",
         .status = 1,
         .end =
             [](program_session& session, const serial_program& program) {
                 session.pause_program();
                 session.hang_up();
                 session.type(program.key);
                 session.wait_until([&] { return session.keys_unread() == program.key.size(); });
                 session.resume_program();
             }},
        ended_by("the interrupt key", SIGINT, [](program_session& session) { session.type("\x03"); }),
        ended_by("the quit key", SIGQUIT, [](program_session& session) { session.type("\x1c"); }),
        ended_by("SIGINT", SIGINT, kill_with(SIGINT)),
        ended_by("SIGTERM", SIGTERM, kill_with(SIGTERM)),
        ended_by("SIGHUP", SIGHUP, kill_with(SIGHUP)),
        ended_by("SIGQUIT", SIGQUIT, kill_with(SIGQUIT)),
    };
}

class UserTerminal : public testing::TestWithParam<serial_program> {};

TEST_P(UserTerminal, EveryWayOutLeavesTheTerminalAsItWasFound)
{
    const serial_program& program = GetParam();
    for (const way_out& way : ways_out()) {
        if (way.load_only && std::string(program.program) != "plixa_load") {
            continue;
        }
        const std::string what = way.what;
        program_start how = way.how;
        program_session holder;
        if (way.line_busy) {
            START_OR_SKIP(holder, "plixa_poll", program_start{});
            ASSERT_TRUE(started(holder, poll_program)) << what;
            how.other_line = holder.line.slave_path;
        }
        program_session session;
        if (way.line_not_a_terminal) {
            session.write_file("not_a_terminal", "");
            how.other_line = session.directory + "/not_a_terminal";
        }
        START_OR_SKIP(session, program.program, how);
        if (way.end) {
            ASSERT_TRUE(started(session, program)) << what;
            way.end(session, program);
        }
        const int status = way.signal_number != 0 ? 128 + way.signal_number : way.status;
        EXPECT_EQ(session.wait_for_exit(30), status) << what << ": " << hex(session.screen) << session.errors;
        EXPECT_EQ(session.ending_signal(), way.signal_number) << what;
        EXPECT_TRUE(same_terminal_settings(session.terminal_settings_at_start(), session.terminal_settings()))
            << what;
        if (way.line_kept) {
            const termios line = session.line_settings();
            EXPECT_EQ(cfgetospeed(&line), B57600) << what << ": the line keeps the line command's settings";
            EXPECT_EQ(line_processing_on(line), "") << what;
            EXPECT_EQ(line.c_lflag & ECHO, 0u) << what;
        }
        if (!way.line_not_a_terminal) {
            EXPECT_EQ(session.errors, "") << what;
        }
        if (way.line_busy) {
            holder.type("\t");
            EXPECT_EQ(holder.wait_for_exit(), 0) << what;
        }
    }
}

TEST_P(UserTerminal, KeysFromAPipeLeaveTheTerminalAlone)
{
    // As in "printf D | plixa_load": the terminal command would act on the
    // pipe, and stty would complain of it on standard error.
    const serial_program& program = GetParam();
    program_session session;
    fill_default_banks(session.device);
    START_OR_SKIP(session, program.program, program_start{.keys = keyboard::pipe});
    ASSERT_TRUE(started(session, program));
    session.type(std::string(program.program) == "plixa_load" ? "D" : program.key);
    session.close_keyboard();
    EXPECT_EQ(session.wait_for_exit(30), 0) << hex(session.screen) << session.errors;
    EXPECT_EQ(session.errors, "");
    EXPECT_TRUE(same_terminal_settings(session.terminal_settings_at_start(), session.terminal_settings()));
}

INSTANTIATE_TEST_SUITE_P(Every, UserTerminal, testing::Values(poll_program, keyboard_program, load_program),
                         program_name);

} // namespace
