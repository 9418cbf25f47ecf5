// What plixa_poll and plixa_kybd do alike, end to end: the screen output of
// device bytes, the ways out, the line set-up and the failures of the line.
#include <string>

#include <gtest/gtest.h>

#include "device_path.h"
#include "e2e_session.h"
#include "line_processing.h"

namespace {

struct line_tool {
    const char* program;
    std::string closing; // what the tool prints on its way out
};

const line_tool poll_tool{"plixa_poll", ""};
const line_tool keyboard_tool{"plixa_kybd", "\nEnd Of Program Called\n\n"};
const std::string device = serial_device_path;

// Names the tool in the test's messages.
void PrintTo(const line_tool& tool, std::ostream* out)
{
    *out << tool.program;
}

class LineTools : public testing::TestWithParam<line_tool> {};

// Sends device bytes and serves the line until the program has read them all.
// Bytes written to the line take a moment to reach its input queue, so the
// queue is looked at only once they have had time to arrive.
bool send_and_wait_until_read(program_session& session, const std::string& bytes)
{
    session.device.output += bytes;
    if (!session.wait_until([&] { return session.device.output.empty(); })) {
        return false;
    }
    session.serve_for(0.1);
    return session.wait_until([&] { return session.line_bytes_unread() == 0; });
}

TEST_P(LineTools, DeviceBytesShowUnchangedOnceTheirLineFeedArrives)
{
    program_session session;
    START_OR_SKIP(session, GetParam().program, program_start{});
    ASSERT_TRUE(line_opened(session));
    const std::string text = std::string("A\rB") + '\0' + "C\x7f\x80\xc3\xa9\xff";
    ASSERT_TRUE(send_and_wait_until_read(session, text));
    EXPECT_EQ(session.screen, "") << "nothing shows before the line feed";

    session.device.output = "\n";
    ASSERT_TRUE(session.wait_for_screen(text + "\n")) << hex(session.screen);
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(hex(session.screen), hex(text + "\n" + GetParam().closing));
    EXPECT_EQ(session.errors, "");
}

TEST_P(LineTools, TabAsTheFirstKeyEndsTheProgramAndLaterKeysAreNotRead)
{
    program_session session;
    START_OR_SKIP(session, GetParam().program, program_start{});
    ASSERT_TRUE(line_opened(session));
    session.type("\tab");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, GetParam().closing);
    EXPECT_EQ(session.device.received, "");
    EXPECT_EQ(session.keys_unread(), 2u) << "the keys after TAB stay unread";
}

TEST_P(LineTools, TabWhileAnAnswerIsArrivingEndsTheProgramInThatPass)
{
    program_session session;
    START_OR_SKIP(session, GetParam().program, program_start{});
    ASSERT_TRUE(line_opened(session));
    ASSERT_TRUE(send_and_wait_until_read(session, "PART"));

    session.pause_program();
    session.device.output = "REST\n";
    ASSERT_TRUE(session.wait_until([&] { return session.line_bytes_unread() == 5; }));
    session.type("\t");
    ASSERT_TRUE(session.wait_until([&] { return session.keys_unread() == 1; }));
    session.resume_program();

    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, "PART" + GetParam().closing)
        << "the part already read comes out at exit, with nothing added after it";
    EXPECT_EQ(session.line_bytes_unread(), 5u) << "the rest of the answer is never read";
}

TEST_P(LineTools, TheLineKeepsTheRtsCtsSettingItHad)
{
    for (const bool rts_cts : {true, false}) {
        program_session session;
        const program_start options{.keys = keyboard::echoing_terminal,
                                    .line = rts_cts ? line_state::raw_with_rts_cts : line_state::raw};
        START_OR_SKIP(session, GetParam().program, options);
        ASSERT_TRUE(line_opened(session));
        session.type("\t");
        ASSERT_EQ(session.wait_for_exit(), 0);
        const termios line = session.line_settings();
        EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, rts_cts) << "RTS/CTS was " << (rts_cts ? "on" : "off");
        EXPECT_EQ(cfgetospeed(&line), B57600);
        EXPECT_EQ(cfgetispeed(&line), B57600);
        EXPECT_EQ(line.c_lflag & ECHO, 0u);
        EXPECT_EQ(line_processing_on(line), "");
        const termios terminal = session.terminal_settings();
        EXPECT_EQ(terminal.c_lflag & ICANON, 0u);
        EXPECT_NE(terminal.c_lflag & ECHO, 0u) << "the terminal's echo stays as it was";
        EXPECT_EQ(session.errors, "");
    }
}

TEST_P(LineTools, AnUnopenableDeviceIsReportedAndNothingElseHappens)
{
    const struct {
        const char* what;
        program_start options;
    } cases[] = {
        {"the read-only open fails", program_start{.line = line_state::unopenable_node}},
        {"the write-only open fails after the read-only one",
         program_start{.line = line_state::read_only_node}},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, GetParam().program, c.options);
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        EXPECT_EQ(session.screen, "ERROR: can't open: " + device + " \n") << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
        EXPECT_EQ(session.terminal_settings().c_lflag & ICANON, 0u) << c.what << ": the terminal command ran";
    }
}

TEST_P(LineTools, EndOfKeyboardInputTakesTheTabWayOut)
{
    program_session session;
    START_OR_SKIP(session, GetParam().program, program_start{.keys = keyboard::pipe});
    session.device.output = "HELLO\n";
    ASSERT_TRUE(session.wait_for_screen("HELLO\n"));
    session.close_keyboard();
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, "HELLO\n" + GetParam().closing);
    EXPECT_EQ(session.device.received, "");
}

TEST_P(LineTools, ALostLineIsReportedOnALineOfItsOwn)
{
    // A hang-up is a failed read; a key typed after it is a failed write.
    // Device text still open on the screen is ended first.
    const struct {
        const char* what;
        std::string shown; // device bytes read before the line goes
        bool key_after_hang_up;
        std::string failure;
    } cases[] = {
        {"a hang-up on a quiet line", "", false, "can't read"},
        {"a hang-up after a whole device line", "PLIXA READY\n", false, "can't read"},
        {"a hang-up in the middle of a device line", "PLIXA", false, "can't read"},
        {"a failed write on a quiet line", "", true, "can't write"},
        {"a failed write in the middle of a device line", "PLIXA", true, "can't write"},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, GetParam().program, program_start{});
        ASSERT_TRUE(line_opened(session));
        ASSERT_TRUE(send_and_wait_until_read(session, c.shown)) << c.what;
        if (c.key_after_hang_up) {
            session.pause_program();
            session.hang_up();
            session.type("a");
            ASSERT_TRUE(session.wait_until([&] { return session.keys_unread() == 1; })) << c.what;
            session.resume_program();
        } else {
            session.hang_up();
        }
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        const std::string line_end = c.shown.empty() || c.shown.ends_with("\n") ? "" : "\n";
        EXPECT_EQ(session.screen, c.shown + line_end + "ERROR: " + c.failure + ": " + device + " \n")
            << c.what;
    }
}

TEST_P(LineTools, ASecondProgramOnTheLineIsRefusedAsBusy)
{
    program_session first;
    START_OR_SKIP(first, GetParam().program, program_start{});
    ASSERT_TRUE(line_opened(first));
    program_session second;
    START_OR_SKIP(second, GetParam().program, program_start{.other_line = first.line.slave_path});
    EXPECT_EQ(second.wait_for_exit(), 1);
    EXPECT_EQ(second.screen, "ERROR: device busy: " + device + " \n");

    // The first program still reads its line, and nothing was sent on it.
    first.device.output = "STILL HERE\n";
    ASSERT_TRUE(first.wait_for_screen("STILL HERE\n"));
    EXPECT_EQ(first.device.received, "");
    first.type("\t");
    EXPECT_EQ(first.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Both, LineTools, testing::Values(poll_tool, keyboard_tool),
                         [](const testing::TestParamInfo<line_tool>& info) {
                             return std::string(info.param.program);
                         });

} // namespace
