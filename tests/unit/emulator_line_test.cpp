// The emulated line: its pace and what it takes from a program that ended.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "emulator/device_emulator.h"
#include "emulator/emulator_line.h"

namespace {

// Serves the line until the emulator has sent every queued answer, reading
// them on the program's side; returns the seconds that took.
double seconds_to_send_output(device_emulator& device, emulator_line& line, line_pace& pace)
{
    const auto begun = std::chrono::steady_clock::now();
    std::string arrived;
    const std::size_t expected = device.output.size();
    while (arrived.size() < expected) {
        pollfd entry{};
        int wait = 0;
        emulator_poll_setup(device, line, pace, entry, wait);
        poll(&entry, 1, wait < 0 ? 5 : std::min(wait, 5));
        emulator_pump(device, line, pace);
        char buffer[512];
        const ssize_t count = read(line.slave, buffer, sizeof buffer);
        if (count > 0) {
            arrived.append(buffer, static_cast<std::size_t>(count));
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
}

TEST(EmulatorLine, PacedAnswersGoAtTheLineRateAlsoAfterTheLineWasIdle)
{
    device_emulator device;
    emulator_line line;
    std::string error;
    ASSERT_TRUE(emulator_line_open(line, true, error)) << error;
    fcntl(line.slave, F_SETFL, O_NONBLOCK);
    line_pace pace{.paced = true};
    const double line_time = 288 / emulated_bytes_per_second; // 50 ms

    device.output = std::string(288, 'A');
    EXPECT_GE(seconds_to_send_output(device, line, pace), line_time * 0.9);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device.output = std::string(288, 'B');
    const double after_idle = seconds_to_send_output(device, line, pace);
    EXPECT_GE(after_idle, line_time * 0.9) << "an idle line must not send the next answer at once";
    EXPECT_LT(after_idle, line_time * 10);
    emulator_line_close(line);
}

// An emulator held back while bytes wait (a loaded machine) loses no line
// time: the bytes due meanwhile move at once, as the line would have carried
// them. Both ways: the program's bytes in, the answers out.
TEST(EmulatorLine, APacedLineHeldBackWhileBytesWaitKeepsTheLineTime)
{
    const double line_time = 1152 / emulated_bytes_per_second; // 200 ms
    for (const bool to_device : {true, false}) {
        device_emulator device;
        emulator_line line;
        std::string error;
        ASSERT_TRUE(emulator_line_open(line, true, error)) << error;
        fcntl(line.slave, F_SETFL, O_NONBLOCK);
        line_pace pace{.paced = true};
        const std::string bytes(1152, 'X');
        const auto begun = std::chrono::steady_clock::now();
        if (to_device) {
            ASSERT_EQ(write(line.slave, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        } else {
            device.output = bytes;
        }
        // The first bytes move once they have reached the line and the pace
        // has a few bytes' credit; then the emulator is held back.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        emulator_pump(device, line, pace);
        ASSERT_GT(to_device ? line.bytes_received : line.bytes_sent, 0) << (to_device ? "in" : "out");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        char buffer[2048];
        long arrived = 0;
        while ((to_device ? line.bytes_received : arrived) < static_cast<long>(bytes.size())) {
            emulator_pump(device, line, pace);
            const ssize_t count = read(line.slave, buffer, sizeof buffer);
            arrived += std::max<ssize_t>(count, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        EXPECT_LT(seconds, line_time + 0.1) << (to_device ? "in" : "out");
        EXPECT_GE(seconds, line_time * 0.9) << (to_device ? "in" : "out");
        emulator_line_close(line);
    }
}

TEST(EmulatorLine, TakesEverythingAProgramLeftOnTheLine)
{
    for (const bool paced : {false, true}) {
        device_emulator device;
        emulator_line line;
        std::string error;
        ASSERT_TRUE(emulator_line_open(line, true, error)) << error;
        line_pace pace{.paced = paced};
        const std::string commands = "*KRB001\r?BF\r" + std::string(100, 'X') + "\r";
        ASSERT_EQ(write(line.slave, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
        emulator_take_remaining(device, line, pace);
        EXPECT_EQ(device.received, commands) << (paced ? "paced" : "unpaced");
        EXPECT_EQ(line.bytes_sent, 0) << "nothing is sent to a program that has ended";
        emulator_line_close(line);
    }
}

} // namespace

namespace {

// Writes the bytes on the program's side and pumps the line until it has
// taken them or hung up.
void send_from_program(device_emulator& device, emulator_line& line, line_pace& pace,
                       const std::string& bytes)
{
    ASSERT_EQ(write(line.slave, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    for (int tries = 0; tries < 200 && !line.hung_up && line.bytes_received < static_cast<long>(bytes.size());
         ++tries) {
        emulator_pump(device, line, pace);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(EmulatorLine, HangsUpOnceAFaultsCountOfBytesHasCrossed)
{
    const struct {
        const char* what;
        line_faults faults;
        long received; // bytes the device takes before the hang-up
        long sent;     // bytes it sends before the hang-up
    } cases[] = {
        {"after bytes received", {.hang_up_after_received = 4}, 4, 12},
        {"after bytes sent", {.hang_up_after_sent = 5}, 6, 5},
    };
    for (const auto& c : cases) {
        device_emulator device;
        emulator_line line{.faults = c.faults};
        std::string error;
        ASSERT_TRUE(emulator_line_open(line, true, error)) << error;
        line_pace pace;
        send_from_program(device, line, pace, "XX\rXX\r");
        EXPECT_TRUE(line.hung_up) << c.what;
        EXPECT_EQ(line.master, -1) << c.what << ": both ends are closed";
        EXPECT_EQ(device.received.size(), static_cast<std::size_t>(c.received)) << c.what;
        EXPECT_EQ(line.bytes_sent, c.sent) << c.what;
        emulator_line_close(line);
    }
}

TEST(EmulatorLine, ALineThatTakesNothingLeavesTheBytesWaitingAndSleeps)
{
    for (const bool paced : {false, true}) {
        device_emulator device;
        emulator_line line{.faults = {.takes_nothing = true}};
        std::string error;
        ASSERT_TRUE(emulator_line_open(line, true, error)) << error;
        line_pace pace{.paced = paced};
        ASSERT_EQ(write(line.slave, "XX\r", 3), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(emulator_pump(device, line, pace));
        EXPECT_EQ(device.received, "");

        pollfd entry{};
        int wait = 0;
        emulator_poll_setup(device, line, pace, entry, wait);
        EXPECT_EQ(poll(&entry, 1, 0), 0) << (paced ? "paced" : "unpaced") << ": waiting bytes wake the pump";
        EXPECT_EQ(wait, -1);
        emulator_line_close(line);
    }
}

} // namespace
