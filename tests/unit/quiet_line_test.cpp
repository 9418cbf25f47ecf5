// The wait for a quiet line, on a pipe that stands for the device: what the
// device is still sending is taken in, a quiet line lets the transfer start
// at once, a line kept busy or gone does not let it start.
#include <algorithm>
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
    // Reads away what the last case left unread on the line.
    void drain_device()
    {
        fcntl(device_[0], F_SETFL, fcntl(device_[0], F_GETFL) | O_NONBLOCK);
        char byte = 0;
        while (read(device_[0], &byte, 1) == 1) {
        }
        fcntl(device_[0], F_SETFL, fcntl(device_[0], F_GETFL) & ~O_NONBLOCK);
    }
    void device_goes_away()
    {
        close(device_[1]);
        device_[1] = -1;
    }
    // Waits for line_ends LFs for up to the given time; the time it took.
    double wait_for_lines(int& line_ends, std::chrono::milliseconds longest, bool& read)
    {
        const auto start = test_clock::now();
        read = wait_for_line_ends(link_, line_ends, start + longest, take_byte, failure_);
        return std::chrono::duration<double>(test_clock::now() - start).count();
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

// A device that sends a byte every 20 ms, until stopped; longest is the
// longest time it went without sending.
struct busy_device {
    std::atomic<bool> stop = false;
    std::atomic<long long> longest_microseconds = 0;
    std::thread thread;

    void start(int line, test_clock::time_point last)
    {
        thread = std::thread([this, line, last]() mutable {
            while (!stop) {
                if (write(line, "x", 1) != 1) {
                    return;
                }
                const auto now = test_clock::now();
                const long long gap =
                    std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
                longest_microseconds = std::max<long long>(longest_microseconds, gap);
                last = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void finish()
    {
        stop = true;
        thread.join();
    }
};

TEST_F(QuietLine, ADeviceThatKeepsSendingKeepsTheLineBusy)
{
    // On a loaded machine the device's own thread may be held off past the
    // gap: the line was then quiet in truth, and the case is run again.
    bool quiet = true;
    double seconds = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        drain_device();
        taken.clear();
        failure_ = nullptr;
        device_sends("x");
        busy_device device;
        device.start(device_[1], test_clock::now());
        seconds = wait(quiet);
        device.finish();
        if (std::chrono::microseconds(device.longest_microseconds) < quiet_line_gap * 3 / 4) {
            break;
        }
    }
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

TEST_F(QuietLine, TheWaitForLineEndsEndsAtTheLastOfThemOrAtItsTime)
{
    const struct {
        const char* what;
        std::string sent;
        int line_ends;
        std::string taken;
        int left;
        double least, most; // seconds the wait takes
    } cases[] = {
        {"nothing awaited", "AB\n", 0, "", 0, 0, 0.05},
        {"an answer already there", "PLIXA READY\nMORE", 1, "PLIXA READY\n", 0, 0, 0.05},
        {"two answers, then no more is read", "A\nB\nC", 2, "A\nB\n", 0, 0, 0.05},
        {"an answer without its LF", "PLIXA", 1, "PLIXA", 1, 0.3, 1.0},
        {"no answer", "", 1, "", 1, 0.3, 1.0},
    };
    for (const auto& c : cases) {
        taken.clear();
        device_sends(c.sent);
        int line_ends = c.line_ends;
        bool read = false;
        const double seconds = wait_for_lines(line_ends, std::chrono::milliseconds(300), read);
        EXPECT_TRUE(read) << c.what;
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(line_ends, c.left) << c.what;
        EXPECT_GE(seconds, c.least) << c.what;
        EXPECT_LT(seconds, c.most) << c.what;
        drain_device();
    }
}

TEST_F(QuietLine, TheWaitForLineEndsFailsOnALineThatGoesAway)
{
    device_sends("PLI");
    device_goes_away();
    int line_ends = 1;
    bool read = true;
    wait_for_lines(line_ends, std::chrono::seconds(2), read);
    EXPECT_FALSE(read);
    EXPECT_EQ(taken, "PLI");
    EXPECT_STREQ(failure_, "can't read");
}

} // namespace
