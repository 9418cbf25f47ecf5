// The link's timed read of the device, on a pipe that stands for the device:
// a byte waiting or arriving, a line quiet until the time, a line gone, and
// a signal in the middle of the wait.
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line/serial_link.h"

namespace {

using test_clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The handler does nothing, but it has to exist: the default action of SIGUSR1 would end the test
// program.
void ignore_signal(int) {}

// The test holds the write end of a pipe and plays the device, while the link reads the other end.
class DeviceRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(device_), 0);
        // The link takes over the pipe's read end; its write side goes to /dev/null, as nothing is
        // sent here.
        link_ = serial_link{.read_side = device_[0], .write_side = open("/dev/null", O_WRONLY)};
    }
    void TearDown() override
    {
        serial_link_close(link_);
        // The device's end may already be closed by device_goes_away, which leaves -1, and must
        // not be closed twice.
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
        // Once the only write end is closed, the reader meets the end of the pipe after the bytes
        // still in it.
        close(device_[1]);
        device_[1] = -1;
    }
    // Reads with the time given from now; the seconds the read took.
    double read(milliseconds from_now, device_read& outcome)
    {
        // The deadline is counted from the same instant as the time taken, so a read that waits in
        // full cannot measure less than from_now.
        const auto start = test_clock::now();
        outcome = serial_link_read(link_, start + from_now, byte_);
        return std::chrono::duration<double>(test_clock::now() - start).count();
    }

    int device_[2] = {-1, -1};
    serial_link link_;
    unsigned char byte_ = 0;
};

TEST_F(DeviceRead, ABytePassesAsItComesAndNotesTheTraffic)
{
    const struct {
        const char* what;
        milliseconds until; // from now; negative: already past
    } cases[] = {
        {"a byte waiting, the time already past", milliseconds(-50)},
        {"a byte waiting, the time to come", milliseconds(2000)},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that a recent time afterwards must come from this row's byte.
        link_.last_traffic = {};
        device_sends("\xA5");
        // Starts as an outcome that is not expected, so a read that leaves it unset fails the
        // check.
        device_read outcome = device_read::line_lost;
        const double seconds = read(c.until, outcome);
        EXPECT_EQ(outcome, device_read::byte_arrived) << c.what;
        EXPECT_EQ(byte_, 0xA5) << c.what;
        EXPECT_LT(seconds, 0.05) << c.what;
        EXPECT_GT(link_.last_traffic, test_clock::now() - milliseconds(100)) << c.what;
    }
    // The byte comes from a second thread, because the read holds up this one while it waits.
    std::thread device([this] {
        std::this_thread::sleep_for(milliseconds(100));
        device_sends("Z");
    });
    device_read outcome = device_read::line_lost;
    const double seconds = read(milliseconds(2000), outcome);
    // Joined before the checks, since the thread uses the fixture and must have ended before the
    // test does.
    device.join();
    EXPECT_EQ(outcome, device_read::byte_arrived) << "a byte that comes during the wait ends it";
    EXPECT_EQ(byte_, 'Z');
    // The thread may begin its 100 ms before the read's clock starts, so a little less than that
    // is accepted.
    EXPECT_GE(seconds, 0.09);
    EXPECT_LT(seconds, 1.0);
}

TEST_F(DeviceRead, NothingByTheTimeIsAQuietLineAndASignalDoesNotCutTheWaitShort)
{
    // The empty braces zero the flags as well, which leaves SA_RESTART out.
    struct sigaction action {};
    action.sa_handler = ignore_signal; // no SA_RESTART: the wait sees EINTR
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    // The reader's own thread is named, so that the signal interrupts the wait and not the
    // signalling thread.
    const pthread_t reader = pthread_self();
    std::thread signaller([reader] {
        // Five signals 40 ms apart reach to about 200 ms, well inside the 400 ms wait. A read that
        // gave up on EINTR would return far too early.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(milliseconds(40));
            pthread_kill(reader, SIGUSR1);
        }
    });
    device_read outcome = device_read::line_lost;
    const double seconds = read(milliseconds(400), outcome);
    signaller.join();
    // The earlier handling is put back only after the join, when no more signals can come.
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(outcome, device_read::line_quiet);
    EXPECT_GE(seconds, 0.4);
    EXPECT_LT(seconds, 1.5);
    // The fixture is new for this test, so the time is still the default one unless the read has
    // set it.
    EXPECT_EQ(link_.last_traffic, test_clock::time_point{}) << "no byte, no traffic";

    const double past = read(milliseconds(-50), outcome);
    EXPECT_EQ(outcome, device_read::line_quiet) << "nothing waiting, the time already past";
    EXPECT_LT(past, 0.05);
}

TEST_F(DeviceRead, ALineThatGoesAwayIsLostAtOnceAfterWhatCameBefore)
{
    // The byte is sent before the end is closed, so it is still in the pipe when the line goes.
    device_sends("A");
    device_goes_away();
    device_read outcome = device_read::line_lost;
    read(milliseconds(2000), outcome);
    EXPECT_EQ(outcome, device_read::byte_arrived);
    EXPECT_EQ(byte_, 'A');
    // The second read finds the pipe empty and closed; it must return well before its 2 seconds,
    // and say lost rather than quiet.
    const double seconds = read(milliseconds(2000), outcome);
    EXPECT_EQ(outcome, device_read::line_lost);
    EXPECT_LT(seconds, 0.5);
    EXPECT_NE(link_.read_side, -1) << "the link is the caller's to close";
}

} // namespace
