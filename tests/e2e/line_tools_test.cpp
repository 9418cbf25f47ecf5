// What plixa_poll and plixa_kybd do alike, end to end: the screen output of
// device bytes, the ways out, the line set-up and the failures of the line.
#include <string>

#include <gtest/gtest.h>

#include "device_path.h"
#include "e2e_session.h"
#include "line_processing.h"
#include "serial_programs.h"

namespace {

const std::string device = serial_device_path;

class LineTools : public testing::TestWithParam<serial_program> {};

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

INSTANTIATE_TEST_SUITE_P(Both, LineTools, testing::Values(poll_program, keyboard_program), program_name);

} // namespace
