// A soak of plixa_poll and plixa_kybd: many thousands of random keys and
// device bytes, interleaved at random, with every byte accounted for at both
// ends: the device receives exactly what the tool's rule makes of the keys,
// and the screen shows exactly what the device sent, in order.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "harness/serial_programs.h"
#include "harness/start_or_skip.h"

namespace {

struct soaked_tool {
    const serial_program& tool;
    std::string (*sent_for_key)(unsigned char key);
};

std::string poll_sends(unsigned char)
{
    return "XX\r";
}

std::string keyboard_sends(unsigned char key)
{
    return std::string(1, key == '\n' ? '\r' : static_cast<char>(key));
}

void PrintTo(const soaked_tool& soaked, std::ostream* out)
{
    PrintTo(soaked.tool, out);
}

class LineToolSoak : public testing::TestWithParam<soaked_tool> {};

// Random bytes; keys never include TAB, which ends the tools.
std::string random_bytes(std::mt19937& random, std::size_t count, bool keys)
{
    std::uniform_int_distribution<int> value(0, 255);
    std::string bytes;
    while (bytes.size() < count) {
        const int byte = value(random);
        if (!(keys && byte == '\t')) {
            bytes += static_cast<char>(byte);
        }
    }
    return bytes;
}

TEST_P(LineToolSoak, EveryKeyAndEveryDeviceByteIsAccountedFor)
{
    const serial_program& tool = GetParam().tool;
    program_session session;
    // Keys come through a pipe so that every byte value reaches the tool as it
    // was typed, without the terminal's signal and flow control keys.
    START_OR_SKIP(session, tool.program, program_start{.keys = keyboard::pipe});
    ASSERT_TRUE(session.wait_until_line_open());
    session.device.faults.silent = true; // the screen then holds only the bytes sent below

    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> chunk(1, 120);
    std::string keys;
    std::string device_bytes;
    while (keys.size() < 20000 || device_bytes.size() < 20000) {
        const bool typing = (random() % 2 == 0 && keys.size() < 20000) || device_bytes.size() >= 20000;
        const std::string bytes = random_bytes(random, static_cast<std::size_t>(chunk(random)), typing);
        if (typing) {
            session.type(bytes);
            keys += bytes;
        } else {
            session.device.output += bytes;
            device_bytes += bytes;
        }
        if (random() % 8 == 0) {
            session.serve_for(0.002);
        }
    }
    device_bytes += '\n'; // brings out whatever is still buffered
    session.device.output += '\n';

    std::string expected_on_wire;
    for (unsigned char key : keys) {
        expected_on_wire += GetParam().sent_for_key(key);
    }
    ASSERT_TRUE(session.wait_until(
        [&] {
            return session.device.received.size() >= expected_on_wire.size() &&
                   session.screen.size() >= device_bytes.size();
        },
        60))
        << "received " << session.device.received.size() << " of " << expected_on_wire.size() << ", shown "
        << session.screen.size() << " of " << device_bytes.size();
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_TRUE(session.device.received == expected_on_wire) << "the device received other bytes";
    EXPECT_TRUE(session.screen == device_bytes + tool.closing) << "the screen shows other bytes";
}

INSTANTIATE_TEST_SUITE_P(Both, LineToolSoak,
                         testing::Values(soaked_tool{poll_program, poll_sends},
                                         soaked_tool{keyboard_program, keyboard_sends}),
                         [](const auto& info) { return std::string(info.param.tool.program); });

} // namespace
