// plixa_poll's keys end to end: every key byte but TAB sends the link test
// command once, and the key itself is never sent or printed.
#include <string>

#include <gtest/gtest.h>

#include "harness/session_checks.h"
#include "harness/start_or_skip.h"

namespace {

// Types keys of one or more bytes into a single plixa_poll session and checks running totals after
// each. Every byte must bring one link test command to the device and one answer to the screen, so
// the expected texts grow with the bytes typed. TAB then ends the program without adding to
// either.
const std::string link_test = "XX\r";
const std::string answer = "PLIXA READY\n";

// n copies of a text.
std::string repeated(const std::string& text, std::size_t n)
{
    std::string all;
    for (std::size_t i = 0; i < n; ++i) {
        all += text;
    }
    return all;
}

TEST(Poll, EveryKeyByteButTabSendsTheLinkTestOnce)
{
    const struct {
        const char* what;
        std::string typed;
    } keys[] = {
        {"a letter", "a"},
        {"a digit", "7"},
        {"Enter, which the terminal delivers as LF", "\r"},
        {"Ctrl-J, LF", "\n"},
        {"a control key", "\x01"},
        {"NUL", std::string(1, '\0')},
        {"a character of two bytes", "\xc3\xa9"},
        {"an arrow key's escape sequence", "\x1b[A"},
    };
    program_session session;
    START_OR_SKIP(session, "plixa_poll", program_start{.traced = true});
    // The program prints no menu to wait for, so the open line is the sign that typing may start.
    ASSERT_TRUE(session.wait_until_line_open());
    std::size_t bytes_typed = 0;
    for (const auto& key : keys) {
        session.type(key.typed);
        // Bytes count, not keys: six single bytes, then two, then three make 11, so the device
        // ends with 11 * 3 = 33 bytes.
        bytes_typed += key.typed.size();
        ASSERT_TRUE(session.wait_for_received(bytes_typed * link_test.size())) << key.what;
        ASSERT_TRUE(session.wait_for_screen(repeated(answer, bytes_typed))) << key.what;
        EXPECT_EQ(session.device.received, repeated(link_test, bytes_typed)) << key.what;
    }
    // The waits above end once the expected amount is there; this pause lets a surplus command or
    // answer show up.
    session.serve_for(0.2);
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.device.received, repeated(link_test, bytes_typed)) << "TAB sends nothing";
    EXPECT_EQ(session.screen, repeated(answer, bytes_typed)) << "only the device's answers are shown";
    EXPECT_EQ(session.device_write_calls(), one_call_per_byte(session.device.received));
}

} // namespace
