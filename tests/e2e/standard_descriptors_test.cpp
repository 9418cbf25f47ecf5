// Every program started with standard descriptors closed, end to end: the
// device must never stand in for the keyboard or the screen.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/serial_programs.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"

namespace {

TEST(StandardDescriptors, AClosedKeyboardIsTheEndOfKeyboardInputAndTheDeviceIsNeverTheScreen)
{
    // The device sends a key of every program at once: an upload for
    // plixa_load, a link test for plixa_poll, a byte to echo for plixa_kybd.
    const struct {
        const char* program;
        std::vector<int> closed;
        std::string screen; // what the program shows, with descriptor 1 open
    } cases[] = {
        {"plixa_load", {0}, menu + closing},
        {"plixa_load", {0, 1, 2}, ""},
        {"plixa_poll", {0}, ""},
        {"plixa_poll", {0, 1, 2}, ""},
        {"plixa_kybd", {0}, keyboard_program.closing},
        {"plixa_kybd", {0, 1, 2}, ""},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.program) + " with " + std::to_string(c.closed.size()) + " descriptors closed";
        program_session session;
        session.write_file("plixa_memorybank", "001 ABCDEFGHIJK LM NOP\n");
        session.device.output = "U";
        START_OR_SKIP(session, c.program, program_start{.closed_descriptors = c.closed});
        EXPECT_EQ(session.wait_for_exit(), 0) << what << ": " << hex(session.screen);
        session.serve_for(0.1);
        EXPECT_EQ(hex(session.device.received.substr(0, 64)), "") << what << ": nothing reaches the device";
        EXPECT_EQ(session.screen, c.screen) << what;
    }
}

} // namespace
