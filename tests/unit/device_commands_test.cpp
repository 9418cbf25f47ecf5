/*
 * Checks the exact bytes that the send functions put on a serial link. The fixture makes the
 * link's write side the inlet of a pipe; a test sends through the link and then drains the other
 * end with sent(), which leaves the pipe empty for the next check. The last test swaps in a
 * descriptor that cannot be written, to see the error text and the closed link.
 */
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line/device_commands.h"

namespace {

// A link whose write side is a pipe, so that the bytes sent can be read back.
class PipeLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without O_NONBLOCK the read in sent() would wait forever once the pipe is empty, because
        // the write end is still open.
        ASSERT_EQ(pipe2(ends_, O_NONBLOCK), 0);
        // The link needs a read side of its own to close; these tests take no input from it.
        link_.read_side = open("/dev/null", O_RDONLY);
        link_.write_side = ends_[1];
    }
    void TearDown() override
    {
        // The link owns the pipe's write end and closes it here, so only the read end is left to
        // close by hand.
        serial_link_close(link_);
        close(ends_[0]);
    }
    std::string sent()
    {
        std::string bytes;
        char buffer[8192];
        ssize_t count = 0;
        // Reads until the pipe is empty, where read gives -1, or until its write end is closed,
        // where it gives 0.
        while ((count = read(ends_[0], buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }
    int ends_[2] = {-1, -1};
    serial_link link_;
};

TEST_F(PipeLink, LinkTestIsXXCarriageReturn)
{
    ASSERT_TRUE(send_link_test(link_));
    EXPECT_EQ(sent(), "XX\r");
}

TEST_F(PipeLink, BankRequestCarriesTheCounterAsItStands)
{
    const struct {
        int steps;
        const char* expected;
    } cases[] = {
        {0, "*KRB001\r?BF\r?RSF\r?RSM\r"},
        {9, "*KRB010\r?BF\r?RSF\r?RSM\r"},
        {199, "*KRB200\r?BF\r?RSF\r?RSM\r"},
    };
    for (const auto& c : cases) {
        digit_counter bank;
        // The counter starts at 001, so 9 steps make 010 and 199 steps make 200.
        for (int i = 0; i < c.steps; ++i) {
            count_up(bank);
        }
        // The copy is taken just before sending, to show that the request does not count the bank
        // on.
        const digit_counter before = bank;
        ASSERT_TRUE(send_bank_request(link_, bank));
        EXPECT_EQ(sent(), c.expected);
        EXPECT_EQ(std::string(bank.digits, 3), std::string(before.digits, 3)) << "the counter is not changed";
    }
}

TEST_F(PipeLink, SettingLineAndBankWriteSendTheirBytesUnchanged)
{
    // The line holds a NUL, a carriage return and 0xFF, which must pass as data; the sender adds
    // one more carriage return as the end.
    const unsigned char line[] = {'*', ' ', 0x00, 0x0D, 0xFF};
    ASSERT_TRUE(send_setting_line(link_, line, sizeof line));
    // An empty line is allowed with a null pointer and still sends its carriage return.
    ASSERT_TRUE(send_setting_line(link_, nullptr, 0));
    const unsigned char number[3] = {'0', '*', '1'};
    ASSERT_TRUE(send_bank_write(link_, number));
    // The 15 bytes are 5 of the line and its end, 1 for the empty line, and 8 for the bank write.
    // The length is given because of the NUL inside.
    EXPECT_EQ(sent(), std::string("* \0\r\xFF\r\r*KWB0*1\r", 15));
}

TEST_F(PipeLink, FailedWriteIsReportedOnceAndClosesTheLink)
{
    // The pipe's write end is closed before its descriptor is replaced, as nothing else would
    // close it afterwards.
    close(link_.write_side);
    link_.write_side = open("/dev/null", O_RDONLY); // a descriptor that cannot be written
    // With this set, the error is expected to begin with a line feed, so that it starts on a line
    // of its own.
    link_.leading_line_feed = true;
    testing::internal::CaptureStdout();
    const bool sent_all = send_link_test(link_);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(sent_all);
    // Comparing the full output also shows that the message is printed once.
    EXPECT_EQ(printed, std::string("\nERROR: can't write: ") + serial_device_path + " \n");
    // Both sides are closed although only the write failed; -1 marks a closed side.
    EXPECT_EQ(link_.read_side, -1);
    EXPECT_EQ(link_.write_side, -1);
}

} // namespace
