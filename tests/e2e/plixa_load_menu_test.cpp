// plixa_load's menu, link test, keys and ways out, end to end.
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/select.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/plixa_load_screens.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"

namespace {

// Runs plixa_load in a fresh session for each scenario, with the test playing both the user at the
// keyboard and the device on the line. A test waits for the menu, types keys or queues device
// output, gives the session time to carry it, and then compares the screen and the bytes the
// device got. Comparisons are mostly with the whole text, so surplus output fails as surely as
// missing output. TAB ends the runs, and the closing message is then part of the expected screen.
TEST(LoadMenu, ShowsExactlyTheMenuAndWaits)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.serve_for(0.3);
    EXPECT_EQ(session.screen, menu);
    EXPECT_EQ(menu.find('\n', 1) - 1, 125u) << "the line of choices is 125 characters";
    EXPECT_FALSE(session.exited());
    EXPECT_EQ(session.device.received, "");
    EXPECT_EQ(session.errors, "");
}

TEST(LoadMenu, LinkTestSendsXXCREachTimeAndShowsTheAnswerAtItsLineFeed)
{
    program_session session;
    // Tracing is on because the last check looks at single write calls, which the received bytes
    // can't show: one write of six bytes and six writes of one look alike there.
    START_OR_SKIP(session, "plixa_load", program_start{.traced = true});
    ASSERT_TRUE(at_menu(session));
    session.type("T");
    ASSERT_TRUE(session.wait_for_screen(menu + "PLIXA READY\n"));
    EXPECT_EQ(session.device.received, "XX\r");

    session.device.output = "HALF";
    session.serve_for(0.3);
    EXPECT_EQ(session.screen, menu + "PLIXA READY\n") << "a line shows only once its LF arrives";
    // The two pieces must come out as one line, so the program has to keep HALF until the rest
    // arrives.
    session.device.output = " DONE\n";
    ASSERT_TRUE(session.wait_for_screen("HALF DONE\n"));

    session.type("T");
    // The wait names the line before the answer too, since "PLIXA READY\n" alone has been on the
    // screen since the first T.
    ASSERT_TRUE(session.wait_for_screen("HALF DONE\nPLIXA READY\n"));
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, menu + "PLIXA READY\nHALF DONE\nPLIXA READY\n" + closing);
    EXPECT_EQ(session.device.received, "XX\rXX\r");

    EXPECT_TRUE(sent_one_byte_a_call(session, "XX\rXX\r"));
}

TEST(LoadMenu, DeviceTextWithoutLineFeedComesOutBeforeTheClosingMessage)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.device.output = "PARTIAL";
    // The program needs this time to read PARTIAL before TAB arrives: a key goes ahead of waiting
    // device bytes, and none are read after TAB.
    session.serve_for(0.3);
    EXPECT_EQ(session.screen, menu);
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, menu + "PARTIAL" + closing);
}

TEST(LoadMenu, OtherKeysSendAndPrintNothing)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    // The small letters show that the choices depend on case. NUL needs the counted constructor,
    // because a "\0" literal would give an empty string and type nothing.
    const std::string keys[] = {"t",    "d",      "u",    "x",       "\n", "\r", std::string(1, '\0'),
                                "\x01", "\x1b[A", "\x7f", "\xc3\xa9"};
    for (const std::string& key : keys) {
        session.type(key);
    }
    session.serve_for(0.3);
    EXPECT_EQ(session.screen, menu);
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.device.received, "");
    EXPECT_EQ(session.screen, menu + closing);
}

TEST(LoadMenu, TabEndsTheProgramFirstOrAfterTraffic)
{
    program_session first;
    START_OR_SKIP(first, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(first));
    first.type("\t");
    EXPECT_EQ(first.wait_for_exit(), 0);
    EXPECT_EQ(first.screen, menu + closing);
    EXPECT_EQ(first.device.received, "");

    program_session later;
    START_OR_SKIP(later, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(later));
    later.type("T");
    ASSERT_TRUE(later.wait_for_screen("PLIXA READY\n"));
    later.type("T");
    ASSERT_TRUE(later.wait_for_received(6));
    // Each answer is 12 characters with its line feed, so two make 24. The size is awaited because
    // the second answer repeats text already shown.
    ASSERT_TRUE(later.wait_until([&] { return later.screen.size() == menu.size() + 24; }));
    later.type("\t");
    EXPECT_EQ(later.wait_for_exit(), 0);
    EXPECT_EQ(later.screen, menu + "PLIXA READY\nPLIXA READY\n" + closing);
}

TEST(LoadMenu, AKeyIsHandledBeforeADeviceByteWaitingInTheSamePass)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.pause_program();
    session.device.output = "late answer\nmore\n";
    // The stopped program can't read, so once the emulator's output is empty the answer is already
    // waiting when TAB is typed. Otherwise the test could pass merely because the answer came
    // late.
    ASSERT_TRUE(session.wait_until([&] { return session.device.output.empty(); }));
    session.type("\t");
    session.serve_for(0.1);
    session.resume_program();
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, menu + closing) << "no device byte is read after TAB";
}

TEST(LoadMenu, TheDeviceIsServedWhenItsDescriptorIsNotThree)
{
    program_session session;
    // An open returns the lowest free descriptor, so here the device can't get 3.
    START_OR_SKIP(session, "plixa_load", program_start{.lowest_free_descriptor = 5});
    ASSERT_TRUE(at_menu(session));
    session.type("T");
    ASSERT_TRUE(session.wait_for_screen("PLIXA READY\n"));
    session.type("\t");
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(LoadMenu, ACookedLineStillCarriesTheLinkTest)
{
    program_session session;
    // A cooked line can echo input and turn CR into LF, so the exact "XX\r" at the end shows that
    // neither happened.
    START_OR_SKIP(session, "plixa_load", program_start{.line = line_state::cooked});
    ASSERT_TRUE(at_menu(session));
    session.type("T");
    ASSERT_TRUE(session.wait_for_screen(menu + "PLIXA READY\n"));
    session.type("\t");
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.device.received, "XX\r");
}

} // namespace
