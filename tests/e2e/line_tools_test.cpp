// What plixa_poll and plixa_kybd do alike, end to end: the screen output of
// device bytes, the ways out, the line set-up and the failures of the line.
#include <string>

#include <gtest/gtest.h>

#include "harness/serial_programs.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"

namespace {

// Runs each case once per tool, the serial_program parameter giving both the name to start and the
// closing text expected on the screen. Each case waits for the line to open before it sends device
// bytes or types keys, then ends the tool with TAB and expects exit status 0.
class LineTools : public testing::TestWithParam<serial_program> {};

TEST_P(LineTools, DeviceBytesShowUnchangedOnceTheirLineFeedArrives)
{
    program_session session;
    START_OR_SKIP(session, GetParam().program, program_start{});
    ASSERT_TRUE(line_opened(session));
    // The NUL is added as a char, since a string built from a literal would stop at it.
    const std::string text = std::string("A\rB") + '\0' + "C\x7f\x80\xc3\xa9\xff";
    // Unless the bytes are known to be read, an empty screen would prove nothing.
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
    // The escape is TAB, so the keys are TAB, 'a' and 'b', and two stay unread.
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

    // While the program is paused, the five bytes of "REST\n" and the TAB both queue up, so it
    // finds them together on resuming.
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

INSTANTIATE_TEST_SUITE_P(Both, LineTools, testing::Values(poll_program, keyboard_program), program_name);

} // namespace
