// The wait for a quiet line, on a pipe that stands for the device: what the
// device is still sending is taken in, a quiet line lets the transfer start,
// a line kept busy or gone does not.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quiet_line.h"

namespace {

using test_clock = std::chrono::steady_clock;

void take_byte(void* context, unsigned char byte)
{
    static_cast<std::string*>(context)->push_back(static_cast<char>(byte));
}

// A pipe as the device's side of the line; the write side is /dev/null,
// which has no output queue.
class QuietLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(device_), 0);
        link_ = serial_link{.read_side = device_[0], .write_side = open("/dev/null", O_WRONLY)};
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
    double wait(quiet_result& result)
    {
        const auto start = test_clock::now();
        result = wait_for_quiet_line(link_, take_byte, &taken_);
        return std::chrono::duration<double>(test_clock::now() - start).count();
    }

    int device_[2] = {-1, -1};
    serial_link link_;
    std::string taken_;
};

TEST_F(QuietLine, TakesInWhatTheDeviceStillSendsThenWaitsForTheGap)
{
    device_sends("PLIXA READY\n");
    quiet_result result{};
    const double seconds = wait(result);
    EXPECT_EQ(result, quiet_result::quiet);
    EXPECT_EQ(taken_, "PLIXA READY\n");
    EXPECT_GE(seconds, 0.1);
    EXPECT_LT(seconds, 1.0);
}

TEST_F(QuietLine, ADeviceThatKeepsSendingKeepsTheLineBusy)
{
    std::atomic<bool> stop = false;
    std::thread device([&] {
        while (!stop) {
            if (write(device_[1], "x", 1) != 1) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    quiet_result result{};
    const double seconds = wait(result);
    stop = true;
    device.join();
    EXPECT_EQ(result, quiet_result::busy);
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 3.0);
    EXPECT_FALSE(taken_.empty());
}

TEST_F(QuietLine, ALineThatGoesAwayFails)
{
    device_sends("AB");
    device_goes_away();
    quiet_result result{};
    wait(result);
    EXPECT_EQ(result, quiet_result::failed);
    EXPECT_EQ(taken_, "AB") << "what came before the end is still taken in";
}

} // namespace
