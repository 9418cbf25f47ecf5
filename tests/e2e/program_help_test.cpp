// The command line of the three programs, end to end: --help or --version
// as the only argument is answered before anything is opened or changed;
// any other arguments are ignored.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/same_terminal_settings.h"
#include "harness/serial_programs.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

// Each test body runs once per serial_program listed in the instantiation at the end, and
// GetParam() gives it that program.
class ProgramHelp : public testing::TestWithParam<serial_program> {};

TEST_P(ProgramHelp, HelpOrVersionAloneIsAnsweredAndNothingIsOpened)
{
    // The device cannot be opened: a program that tried would say so and fail.
    const std::string name = GetParam().program;
    const struct {
        const char* argument;
        std::string screen_start;
        bool whole; // the screen_start is all that is printed
    } cases[] = {
        {"--help", "Usage: " + name + "\n", false},
        {"--version",
         name + " (PLIXA serial utilities) " + PLIXA_PROJECT_VERSION + "\nIt uses the device " +
             serial_device_path + ", fixed when it was built.\n",
         true},
    };
    for (const auto& c : cases) {
        // A new session for each argument keeps the screen, errors and terminal settings of one
        // run out of the next one's checks.
        program_session session;
        START_OR_SKIP(session, name.c_str(),
                      program_start{.arguments = {c.argument}, .line = line_state::unopenable_node});
        // The wait comes before the comparisons, so that they judge the output of a run that has
        // ended.
        EXPECT_EQ(session.wait_for_exit(), 0) << c.argument << ": " << session.screen;
        if (c.whole) {
            EXPECT_EQ(session.screen, c.screen_start);
        } else {
            EXPECT_TRUE(session.screen.starts_with(c.screen_start)) << session.screen;
            // The rest of the help text is left free: only its first line and this option line,
            // with its exact spacing, are held fixed.
            EXPECT_NE(session.screen.find("  --version  show the version and exit\n"), std::string::npos)
                << session.screen;
        }
        EXPECT_EQ(session.errors, "") << c.argument;
        EXPECT_TRUE(same_terminal_settings(session.terminal_settings_at_start(), session.terminal_settings()))
            << c.argument;
    }
}

TEST_P(ProgramHelp, AnyOtherArgumentsAreIgnored)
{
    const serial_program& program = GetParam();
    // No row may be empty, since arguments[0] is read below; {""} passes one argument of length
    // zero, which is not the same as none.
    const std::vector<std::vector<std::string>> command_lines = {
        {"--help", "--version"}, {"--version", "extra"}, {"-h"}, {"--helpme"}, {"help"}, {""},
    };
    for (const std::vector<std::string>& arguments : command_lines) {
        // {"--version", "extra"} is reported as: arguments "--version" ...
        const std::string what = "arguments \"" + arguments[0] + "\"" + (arguments.size() > 1 ? " ..." : "");
        program_session session;
        START_OR_SKIP(session, program.program, program_start{.arguments = arguments});
        ASSERT_TRUE(started(session, program)) << what;
        session.type(program.key);
        // Waiting for the full count before the tab keeps the exit from overtaking the key's
        // bytes.
        ASSERT_TRUE(session.wait_for_received(program.sent.size())) << what;
        session.type("\t");
        EXPECT_EQ(session.wait_for_exit(), 0) << what;
        // The wait above checks only the number of bytes; this comparison also catches wrong or
        // surplus ones.
        EXPECT_EQ(session.device.received, program.sent) << what;
        EXPECT_TRUE(session.screen.starts_with(program.menu)) << what << ": " << hex(session.screen);
        EXPECT_TRUE(session.screen.ends_with(program.closing)) << what << ": " << hex(session.screen);
    }
}

INSTANTIATE_TEST_SUITE_P(Every, ProgramHelp, testing::Values(poll_program, keyboard_program, load_program),
                         program_name);

} // namespace
