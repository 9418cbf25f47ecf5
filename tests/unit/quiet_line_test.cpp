// The wait for a quiet line, on a pipe that stands for the device: what the
// device is still sending is taken in, a quiet line lets the transfer start
// at once, a line kept busy or gone does not let it start.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line/quiet_line.h"

namespace {

using test_clock = std::chrono::steady_clock;

// The late bytes of the case under way.
std::string taken;

void take_byte(serial_link&, unsigned char byte)
{
    taken.push_back(static_cast<char>(byte));
}

// A pipe as the device's side of the line; the write side is /dev/null,
// which has no output queue.
class QuietLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(device_), 0);
        link_ = serial_link{.read_side = device_[0], .write_side = open("/dev/null", O_WRONLY)};
        taken.clear();
    }
    void TearDown() override
    {
        serial_link_close(link_);
        if (device_[1] >= 0) {
            close(device_[1]);
        }
    }
    void device_sends(const std::string& bytes)
    {
        ASSERT_EQ(write(device_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void device_goes_away()
    {
        close(device_[1]);
        device_[1] = -1;
    }
    // Waits for the quiet line; the time it took, in seconds.
    double wait(bool& quiet)
    {
        const auto start = test_clock::now();
        quiet = wait_for_quiet_line(link_, take_byte, failure_);
        return std::chrono::duration<double>(test_clock::now() - start).count();
    }

    int device_[2] = {-1, -1};
    serial_link link_;
    const char* failure_ = nullptr;
};

TEST_F(QuietLine, ALineQuietForLongLetsTheTransferStartAtOnce)
{
    bool quiet = false;
    const double seconds = wait(quiet);
    EXPECT_TRUE(quiet);
    EXPECT_LT(seconds, 0.05);
    EXPECT_EQ(taken, "");
}

TEST_F(QuietLine, TakesInWhatTheDeviceStillSendsThenWaitsForTheGap)
{
    device_sends("PLIXA READY\n");
    bool quiet = false;
    const double seconds = wait(quiet);
    EXPECT_TRUE(quiet);
    EXPECT_EQ(taken, "PLIXA READY\n");
    EXPECT_GE(seconds, 0.1);
    EXPECT_LT(seconds, 1.0);
}

TEST_F(QuietLine, ADeviceThatKeepsSendingKeepsTheLineBusy)
{
    device_sends("x");
    std::atomic<bool> stop = false;
    std::thread device([&] {
        while (!stop) {
            if (write(device_[1], "x", 1) != 1) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    bool quiet = true;
    const double seconds = wait(quiet);
    stop = true;
    device.join();
    EXPECT_FALSE(quiet);
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 3.0);
    EXPECT_FALSE(taken.empty());
    EXPECT_STREQ(failure_, "line busy");
    EXPECT_NE(link_.read_side, -1) << "the link is the caller's to close";
}

TEST_F(QuietLine, ALineThatGoesAwayFails)
{
    device_sends("AB");
    device_goes_away();
    bool quiet = true;
    const double seconds = wait(quiet);
    EXPECT_FALSE(quiet);
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(taken, "AB") << "what came before the end is still taken in";
    EXPECT_STREQ(failure_, "can't read");
    EXPECT_NE(link_.read_side, -1) << "the link is the caller's to close";
}

} // namespace
