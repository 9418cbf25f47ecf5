// plixa_kybd's keys end to end: every key byte but TAB goes to the device
// once and unchanged, LF as CR, and nothing is printed for a key.
#include <string>

#include <gtest/gtest.h>

#include "harness/session_checks.h"
#include "harness/start_or_skip.h"

namespace {

const std::string closing = "\nEnd Of Program Called\n\n";

TEST(Kybd, EveryKeyByteButTabIsSentOnceLineFeedAsCarriageReturn)
{
    const struct {
        const char* what;
        std::string typed;
        std::string sent;
    } keys[] = {
        {"a letter", "a", "a"},
        {"a digit", "7", "7"},
        {"Enter: LF from the terminal, CR from the pipe", "\r", "\r"},
        {"Ctrl-J, LF", "\n", "\r"},
        {"a control key", "\x01", "\x01"},
        {"Delete", "\x7f", "\x7f"},
        {"NUL", std::string(1, '\0'), std::string(1, '\0')},
        {"a character of two bytes", "\xc3\xa9", "\xc3\xa9"},
        {"an arrow key's escape sequence", "\x1b[A", "\x1b[A"},
    };
    // The terminal turns a typed CR into LF; a pipe hands the CR over as it is.
    for (const bool keyboard_pipe : {false, true}) {
        const char* keyboard = keyboard_pipe ? "keys from a pipe" : "keys from the terminal";
        program_session session;
        const program_start options{.keys = keyboard_pipe ? keyboard::pipe : keyboard::terminal,
                                    .traced = true};
        START_OR_SKIP(session, "plixa_kybd", options);
        ASSERT_TRUE(session.wait_until_line_open()) << keyboard;
        std::string expected;
        for (const auto& key : keys) {
            session.type(key.typed);
            expected += key.sent;
            ASSERT_TRUE(session.wait_for_received(expected.size())) << keyboard << ": " << key.what;
            EXPECT_EQ(hex(session.device.received), hex(expected)) << keyboard << ": " << key.what;
        }
        session.serve_for(0.2);
        session.type("\t");
        ASSERT_EQ(session.wait_for_exit(), 0) << keyboard;
        EXPECT_EQ(hex(session.device.received), hex(expected)) << keyboard << ": TAB is not sent";
        EXPECT_EQ(session.screen, closing) << keyboard << ": nothing is printed for a key";
        EXPECT_EQ(session.device_write_calls(), one_call_per_byte(expected)) << keyboard;
    }
}

} // namespace
