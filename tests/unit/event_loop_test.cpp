#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line/event_loop.h"

namespace {

// What the handlers saw, in order, and when they stop the loop.
struct recorder {
    std::string events = {};
    unsigned char stop_key = 0;
    unsigned char stop_byte = 0;
    handler_result at_keyboard_end = handler_result::loop_continue;
};

handler_result record_key(void* state, unsigned char key)
{
    auto& seen = *static_cast<recorder*>(state);
    seen.events += std::string("key ") + static_cast<char>(key) + ", ";
    return key == seen.stop_key ? handler_result::loop_stop : handler_result::loop_continue;
}

handler_result record_byte(void* state, unsigned char byte)
{
    auto& seen = *static_cast<recorder*>(state);
    seen.events += std::string("byte ") + static_cast<char>(byte) + ", ";
    return byte == seen.stop_byte ? handler_result::loop_stop : handler_result::loop_continue;
}

handler_result record_keyboard_end(void* state)
{
    auto& seen = *static_cast<recorder*>(state);
    seen.events += "keyboard end, ";
    return seen.at_keyboard_end;
}

// The keyboard and the device as two pipes, filled before the loop runs so
// that every byte is waiting at the first pass. The keyboard pipe is made
// second, so that its descriptor is the higher of the two.
class TwoPipes : public ::testing::Test {
protected:
    void SetUp() override { open_pipes(); }
    void TearDown() override { close_pipes(); }
    void open_pipes()
    {
        ASSERT_EQ(pipe(device_), 0);
        ASSERT_EQ(pipe(keyboard_), 0);
        link_ = serial_link{.read_side = device_[0], .write_side = open("/dev/null", O_WRONLY)};
    }
    void close_pipes()
    {
        serial_link_close(link_);
        close_end(keyboard_[0]);
        close_end(keyboard_[1]);
        close_end(device_[1]);
    }
    static void put(int descriptor, const std::string& bytes)
    {
        ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    static void close_end(int& end)
    {
        if (end >= 0) {
            close(end);
            end = -1;
        }
    }
    // What is still waiting on the device, once the keyboard and the device
    // have had their bytes.
    std::string left_on_device()
    {
        close_end(device_[1]);
        std::string bytes;
        char byte = 0;
        while (read(link_.read_side, &byte, 1) == 1) {
            bytes += byte;
        }
        return bytes;
    }
    handler_result run()
    {
        return event_loop_run(link_, keyboard_[0], {&seen_, record_key, record_byte, record_keyboard_end});
    }
    int keyboard_[2] = {-1, -1};
    int device_[2] = {-1, -1};
    serial_link link_;
    recorder seen_;
};

// Each pass takes at most one key, then at most one device byte; a key that
// stops the loop leaves that pass's device byte unread.
TEST_F(TwoPipes, EachPassTakesOneKeyThenOneDeviceByte)
{
    const struct {
        const char* keyboard;
        const char* device;
        unsigned char stop_key;
        unsigned char stop_byte;
        const char* events;
        const char* left_on_device;
    } cases[] = {
        {"ab", "xyz", 0, 'z', "key a, byte x, key b, byte y, byte z, ", ""},
        {"aq", "xy", 'q', 0, "key a, byte x, key q, ", "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        close_pipes();
        open_pipes();
        put(keyboard_[1], c.keyboard);
        put(device_[1], c.device);
        seen_ = recorder{.stop_key = c.stop_key, .stop_byte = c.stop_byte};
        EXPECT_EQ(run(), handler_result::loop_stop);
        EXPECT_EQ(seen_.events, c.events);
        EXPECT_EQ(left_on_device(), c.left_on_device);
    }
}

TEST_F(TwoPipes, EndOfKeyboardInputIsHandledOnceThenTheDeviceAlone)
{
    const struct {
        handler_result at_keyboard_end;
        const char* events;
        const char* left_on_device;
    } cases[] = {
        {handler_result::loop_continue, "key a, byte x, keyboard end, byte y, byte z, ", ""},
        {handler_result::loop_stop, "key a, byte x, keyboard end, ", "yz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        close_pipes();
        open_pipes();
        put(keyboard_[1], "a");
        close_end(keyboard_[1]);
        put(device_[1], "xyz");
        seen_ = recorder{.stop_byte = 'z', .at_keyboard_end = c.at_keyboard_end};
        EXPECT_EQ(run(), handler_result::loop_stop);
        EXPECT_EQ(seen_.events, c.events);
        EXPECT_EQ(left_on_device(), c.left_on_device);
    }
}

TEST_F(TwoPipes, EndOfDeviceInputIsReportedOnceAndClosesTheLink)
{
    put(keyboard_[1], "a");
    close_end(device_[1]);
    link_.leading_line_feed = true;
    testing::internal::CaptureStdout();
    const handler_result result = run();
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, handler_result::loop_stop_failure);
    EXPECT_EQ(exit_status_for(result), 1);
    EXPECT_EQ(seen_.events, "key a, ");
    EXPECT_EQ(printed, std::string("\nERROR: can't read: ") + serial_device_path + " \n");
    EXPECT_EQ(link_.read_side, -1);
    EXPECT_EQ(link_.write_side, -1);
}

} // namespace
