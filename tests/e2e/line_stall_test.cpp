// A line that takes no bytes (flow control held off, a cable without the
// RTS/CTS pair, a device switched off): every program gives up on it within
// seconds and says so, and a line that stalls for a shorter while loses
// nothing.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "harness/plixa_load_screens.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

using test_clock = std::chrono::steady_clock;

const std::string device = serial_device_path;
const std::string backup = "001 ABCDEFGHIJK LM NOP\n";

// Seconds since a moment.
double seconds_since(test_clock::time_point start)
{
    return std::chrono::duration<double>(test_clock::now() - start).count();
}

// The line stops taking bytes, then the keys are typed; returns the exit
// status and how long the program took to end after the keys.
int type_on_a_stalled_line(program_session& session, const std::string& keys, double& seconds)
{
    session.stall_line(true);
    const auto start = test_clock::now();
    session.type(keys);
    const int status = session.wait_for_exit(15);
    seconds = seconds_since(start);
    return status;
}

// One way of sending on a line that takes no bytes.
struct stalled_send {
    const char* what;
    const char* program;
    std::string keys;
    std::string screen; // after the menu, where the program has one
};

void PrintTo(const stalled_send& send, std::ostream* out)
{
    *out << send.what;
}

class LineStall : public testing::TestWithParam<stalled_send> {};

TEST_P(LineStall, TheProgramGivesUpAfterFiveSecondsAndSaysSo)
{
    const stalled_send& c = GetParam();
    program_session session;
    const bool load = std::string(c.program) == "plixa_load";
    START_OR_SKIP(session, c.program, program_start{});
    ASSERT_TRUE(session.wait_until_line_open());
    ASSERT_TRUE(!load || session.wait_for_screen(menu));
    session.write_file("plixa_memorybank", backup);

    double seconds = 0;
    EXPECT_EQ(type_on_a_stalled_line(session, c.keys, seconds), 1);
    EXPECT_GE(seconds, 4.5) << "a line gets five seconds to take a byte";
    EXPECT_LT(seconds, 9.0);
    EXPECT_EQ(hex(session.screen), hex((load ? menu : "") + c.screen));
    EXPECT_EQ(session.device.received, "");
    EXPECT_EQ(session.device.banks_written, 0);
    EXPECT_EQ(session.file("plixa_memorybank"), backup) << "the backup stays as it was";
}

INSTANTIATE_TEST_SUITE_P(
    EachWayOfSending, LineStall,
    testing::Values(
        stalled_send{"download", "plixa_load", "D",
                     "\nBeginning Download from Plixa\n\nERROR: can't write: " + device + " \n"},
        stalled_send{"upload", "plixa_load", "U", "\n001 \nERROR: can't write: " + device + " \n"},
        stalled_send{"link_test_then_tab", "plixa_load", "T\t", "\nERROR: can't write: " + device + " \n"},
        stalled_send{"poll_key_then_tab", "plixa_poll", "x\t", "ERROR: can't write: " + device + " \n"},
        stalled_send{"kybd_key_then_tab", "plixa_kybd", "x\t", "ERROR: can't write: " + device + " \n"}),
    [](const testing::TestParamInfo<stalled_send>& info) { return std::string(info.param.what); });

TEST(LineShortStall, AStallShorterThanFiveSecondsLosesNothingAndCostsOneWriteCall)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{.traced = true});
    ASSERT_TRUE(at_menu(session));
    session.write_file("plixa_memorybank", backup);
    session.stall_line(true);
    session.type("U");
    session.serve_for(2);
    EXPECT_FALSE(session.exited());
    EXPECT_EQ(session.device.received, "");
    session.stall_line(false);
    ASSERT_EQ(session.wait_for_exit(), 0) << session.screen;

    const std::string wire = "ABCDEFGHIJK\rLM\rNOP\r*KWB001\r";
    EXPECT_EQ(hex(session.device.received), hex(wire));
    EXPECT_TRUE(session.screen.ends_with("\n\nUpload Complete\n\nEnd Program Called\n\n")) << session.screen;
    EXPECT_EQ(session.device.banks[0].lines, (std::array<std::string, 3>{"ABCDEFGHIJK", "LM", "NOP"}));
    // The first byte's call found the line full; every other byte took one call.
    std::vector<std::string> calls = one_call_per_byte(wire);
    calls.insert(calls.begin(), wire.substr(0, 1));
    EXPECT_EQ(session.device_write_calls(), calls);
}

} // namespace
