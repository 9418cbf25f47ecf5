// The command lines of the project's own tools on the bench: a table of
// arguments and what the tool must give for each.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/program_session.h"
#include "harness/start_or_skip.h"

struct command_line_case {
    std::vector<std::string> arguments;
    int status;
    std::string screen_start; // what standard output begins with
    std::string errors;       // the whole of standard error
};

// What a tool prints on standard error for a bad command line.
std::string bad_command_line(const std::string& tool, const std::string& message);

// Runs the tool with the arguments of each case and checks its exit status
// and what it printed.
#define EXPECT_COMMAND_LINES(tool, cases)                                                                    \
    for (const command_line_case& case_ : (cases)) {                                                         \
        program_session session_;                                                                            \
        START_OR_SKIP(session_, (tool), program_start{.arguments = case_.arguments});                        \
        EXPECT_EQ(session_.wait_for_exit(), case_.status) << session_.errors;                                \
        EXPECT_TRUE(session_.screen.starts_with(case_.screen_start)) << session_.screen;                     \
        EXPECT_EQ(session_.errors, case_.errors);                                                            \
    }
