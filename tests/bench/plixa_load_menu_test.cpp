// plixa_load's menu, link test, keys and ways out, on the bench.
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/select.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bench_session.h"
#include "plixa_load_bench.h"
#include "serial_link.h"

namespace {

// The path as the program prints it. The error texts expected below are built from it, each with a
// space between the path and the final line feed.
const std::string device = serial_device_path;

TEST(LoadMenu, ShowsExactlyTheMenuAndWaits)
{
    bench_session session;
    START_AT_MENU(session, bench_options{});
    // Gives stray output or stray bytes time to turn up; checked at once, the tests for silence
    // below could pass merely by being early.
    session.serve_for(0.3);
    EXPECT_EQ(session.screen, menu);
    // The text opens with a line feed at index 0, so the search starts at 1. The next one stands
    // at index 126, and taking off the leading line feed leaves 125.
    EXPECT_EQ(menu.find('\n', 1) - 1, 125u) << "the line of choices is 125 characters";
    EXPECT_FALSE(session.exited());
    EXPECT_EQ(session.device.received, "");
    EXPECT_EQ(session.errors, "");
}

TEST(LoadMenu, LinkTestSendsXXCREachTimeAndShowsTheAnswerAtItsLineFeed)
{
    bench_session session;
    // Without tracing there would be no record of the single write calls examined at the end; the
    // received bytes alone cannot show how they were split up.
    START_AT_MENU(session, bench_options{.trace_writes = true});
    session.type("T");
    ASSERT_TRUE(session.wait_for_screen(menu + "PLIXA READY\n"));
    EXPECT_EQ(session.device.received, "XX\r");

    session.device.output = "HALF";
    session.serve_for(0.3);
    EXPECT_EQ(session.screen, menu + "PLIXA READY\n") << "a line shows only once its LF arrives";
    session.device.output = " DONE\n";
    ASSERT_TRUE(session.wait_for_screen("HALF DONE\n"));

    session.type("T");
    // One PLIXA READY is on the screen already, so the wait includes the line before it to match
    // the second answer and not the first.
    ASSERT_TRUE(session.wait_for_screen("HALF DONE\nPLIXA READY\n"));
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, menu + "PLIXA READY\nHALF DONE\nPLIXA READY\n" + closing);
    EXPECT_EQ(session.device.received, "XX\rXX\r");

    std::string sent_by_calls;
    for (const traced_write& call : session.traced_writes()) {
        // Descriptor 1 is standard output. Every other write is counted as sent to the device, so
        // the test need not know which number the line was given.
        if (call.descriptor != 1) {
            EXPECT_EQ(call.bytes.size(), 1u) << "one write call per byte sent";
            sent_by_calls += call.bytes;
        }
    }
    EXPECT_EQ(sent_by_calls, "XX\rXX\r");
}

TEST(LoadMenu, DeviceTextWithoutLineFeedComesOutBeforeTheClosingMessage)
{
    bench_session session;
    START_AT_MENU(session, bench_options{});
    session.device.output = "PARTIAL";
    session.serve_for(0.3);
    // Shows that the text is still held back here, so its place before the closing message can
    // only come from the way out.
    EXPECT_EQ(session.screen, menu);
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, menu + "PARTIAL" + closing);
}

TEST(LoadMenu, OtherKeysSendAndPrintNothing)
{
    bench_session session;
    START_AT_MENU(session, bench_options{});
    // Lower-case letters show that case matters. The NUL is built by count because a literal would
    // convert to an empty string. The last row includes keys that arrive as several bytes, such as
    // ESC [ A, none of which may act as a command.
    const std::string keys[] = {"t",    "d",      "u",    "x",       "\n", "\r", std::string(1, '\0'),
                                "\x01", "\x1b[A", "\x7f", "\xc3\xa9"};
    for (const std::string& key : keys) {
        session.type(key);
    }
    session.serve_for(0.3);
    EXPECT_EQ(session.screen, menu);
    // A TAB that still works proves the program went on reading after the ignored keys.
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.device.received, "");
    EXPECT_EQ(session.screen, menu + closing);
}

TEST(LoadMenu, TabEndsTheProgramFirstOrAfterTraffic)
{
    bench_session first;
    START_AT_MENU(first, bench_options{});
    first.type("\t");
    EXPECT_EQ(first.wait_for_exit(), 0);
    EXPECT_EQ(first.screen, menu + closing);
    EXPECT_EQ(first.device.received, "");

    bench_session later;
    START_AT_MENU(later, bench_options{});
    later.type("T");
    ASSERT_TRUE(later.wait_for_screen("PLIXA READY\n"));
    later.type("T");
    // Six bytes are two link tests of three bytes, XX and CR.
    ASSERT_TRUE(later.wait_for_received(6));
    // Waiting for the text would succeed on the first answer, so the length is used: two answers
    // of 12 characters make 24. TAB must not be typed earlier, since it is handled ahead of
    // waiting device bytes and would cut the second answer off.
    ASSERT_TRUE(later.wait_until([&] { return later.screen.size() == menu.size() + 24; }));
    later.type("\t");
    EXPECT_EQ(later.wait_for_exit(), 0);
    EXPECT_EQ(later.screen, menu + "PLIXA READY\nPLIXA READY\n" + closing);
}

TEST(LoadMenu, AnUnopenableDeviceIsReportedWithoutMenu)
{
    const struct {
        const char* what;
        bench_options options;
    } cases[] = {
        {"the read-only open fails", bench_options{.line_unopenable = true}},
        {"the write-only open fails after the read-only one", bench_options{.line_read_only = true}},
        {"the read side would not fit the select set", bench_options{.descriptors_in_use = FD_SETSIZE}},
    };
    for (const auto& c : cases) {
        bench_session session;
        // Only starts the program: START_AT_MENU would fail here, as the menu never comes.
        START_OR_SKIP(session, "plixa_load", c.options);
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        EXPECT_EQ(session.screen, "\nERROR: can't open: " + device + " \n") << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
        EXPECT_EQ(session.terminal_settings().c_lflag & ICANON, 0u) << c.what << ": the terminal command ran";
    }
}

TEST(LoadMenu, LeavesTheLineAndTheTerminalSetAfterExit)
{
    bench_session session;
    // Echo starts switched on so that the check after exit can tell a terminal left alone from one
    // whose echo was switched off.
    START_AT_MENU(session, bench_options{.terminal_echo = true});
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    const termios line = session.line_settings();
    EXPECT_EQ(cfgetospeed(&line), B57600);
    EXPECT_EQ(cfgetispeed(&line), B57600);
    EXPECT_EQ(line.c_lflag & ECHO, 0u);
    EXPECT_NE(line.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(line_processing_on(line), "");
    const termios terminal = session.terminal_settings();
    EXPECT_EQ(terminal.c_lflag & ICANON, 0u);
    EXPECT_NE(terminal.c_lflag & ECHO, 0u) << "the terminal's echo stays as it was";
    EXPECT_NE(terminal.c_iflag & ICRNL, 0u);
    EXPECT_EQ(session.errors, "");
}

TEST(LoadMenu, AKeyIsHandledBeforeADeviceByteWaitingInTheSamePass)
{
    bench_session session;
    START_AT_MENU(session, bench_options{});
    // While the program is held, both the device bytes and the key pile up, so it finds them
    // together when it resumes. Unpaused, it could read the answer before TAB was typed.
    session.pause_program();
    session.device.output = "late answer\nmore\n";
    // Empty output means the bench has passed all the bytes on, so they are on their way before
    // the key is typed.
    ASSERT_TRUE(session.wait_until([&] { return session.device.output.empty(); }));
    session.type("\t");
    session.serve_for(0.1);
    session.resume_program();
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, menu + closing) << "no device byte is read after TAB";
}

TEST(LoadMenu, TheDeviceIsServedWhenItsDescriptorIsNotThree)
{
    bench_session session;
    // Descriptors 0 to 2 are the standard streams, so a program's first open usually gets 3. One
    // more in use moves the line to another number, which a fixed 3 in the program would miss.
    START_AT_MENU(session, bench_options{.extra_descriptor = true});
    session.type("T");
    ASSERT_TRUE(session.wait_for_screen("PLIXA READY\n"));
    session.type("\t");
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(LoadMenu, ACookedLineStillCarriesTheLinkTest)
{
    bench_session session;
    START_AT_MENU(session, bench_options{.raw_line = false});
    session.type("T");
    ASSERT_TRUE(session.wait_for_screen(menu + "PLIXA READY\n"));
    session.type("\t");
    EXPECT_EQ(session.wait_for_exit(), 0);
    // The CR must arrive as CR even though the line did not start raw.
    EXPECT_EQ(session.device.received, "XX\r");
}

TEST(LoadMenu, EndOfKeyboardInputTakesTheTabWayOut)
{
    bench_session session;
    // A pipe can be closed from the bench's end, which the program then reads as end of input.
    START_OR_SKIP(session, "plixa_load", bench_options{.keyboard_pipe = true});
    ASSERT_TRUE(session.wait_for_screen(menu));
    session.type("T");
    session.close_keyboard();
    EXPECT_EQ(session.wait_for_exit(), 0);
    // The T typed before the close is still acted on; the end of input does not discard it.
    EXPECT_EQ(session.device.received, "XX\r");
    // Only the ending is compared, because the answer to T may or may not arrive before the
    // program leaves.
    EXPECT_TRUE(session.screen.ends_with(closing)) << session.screen;
}

TEST(LoadMenu, AHangUpIsAFailedRead)
{
    bench_session session;
    START_AT_MENU(session, bench_options{});
    session.hang_up();
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.screen, menu + "\nERROR: can't read: " + device + " \n");
}

TEST(LoadMenu, AFailedWriteIsReportedAndEndsTheProgram)
{
    bench_session session;
    START_AT_MENU(session, bench_options{});
    // Held so that the key is already waiting when the program meets the hang-up. The key is
    // handled first, so the write fails; otherwise the idle program would report a failed read, as
    // in the test above.
    session.pause_program();
    session.hang_up();
    session.type("T");
    session.serve_for(0.1);
    session.resume_program();
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.screen, menu + "\nERROR: can't write: " + device + " \n");
}

TEST(LoadMenu, ASecondProgramOnTheLineIsRefusedAsBusy)
{
    bench_session first;
    START_AT_MENU(first, bench_options{});
    bench_session second;
    // Gives the second program the line the first one holds open, so both compete for the same
    // device.
    START_OR_SKIP(second, "plixa_load", bench_options{.existing_line = first.line.slave_path});
    EXPECT_EQ(second.wait_for_exit(), 1);
    EXPECT_EQ(second.screen, "\nERROR: device busy: " + device + " \n");

    // The first program still owns its line and is untouched by the refusal.
    first.type("T");
    ASSERT_TRUE(first.wait_for_screen(menu + "PLIXA READY\n"));
    EXPECT_EQ(first.device.received, "XX\r");
    first.type("\t");
    EXPECT_EQ(first.wait_for_exit(), 0);
}

} // namespace
