// Tests that need root: run as they are by root, run again as root through
// sudo for a user who may use it without a password, skipped with a reason
// that begins "needs root: " for any other user.
#pragma once

#include <iostream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/root_rerun.h"

// The full name of the running test, Suite.Name.
inline std::string running_test_name()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

// Goes on when able_here or when running as root. Otherwise the test is run
// again, alone, as root through sudo, and ends here with that run's outcome;
// without such a sudo it is skipped, saying why it needs root.
#define RUN_AS_ROOT_UNLESS(able_here, reason)                                                                \
    do {                                                                                                     \
        if (!(able_here) && geteuid() != 0) {                                                                \
            const rerun_result rerun_ = rerun_test_as_root(running_test_name());                             \
            if (rerun_.outcome == rerun_outcome::no_sudo) {                                                  \
                GTEST_SKIP() << "needs root: " << (reason);                                                  \
            }                                                                                                \
            std::cout << "needs root (" << (reason) << "): run again as root through sudo\n"                 \
                      << rerun_.output;                                                                      \
            if (rerun_.outcome == rerun_outcome::failed) {                                                   \
                FAIL() << "failed as root through sudo (its output above)";                                  \
            }                                                                                                \
            if (rerun_.outcome == rerun_outcome::skipped) {                                                  \
                GTEST_SKIP() << rerun_.skip_reason;                                                          \
            }                                                                                                \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)

// Goes on when running as root; otherwise as RUN_AS_ROOT_UNLESS does.
#define NEEDS_ROOT(reason) RUN_AS_ROOT_UNLESS(false, reason)
