// A test that needs root, run again as root through sudo when the user may
// use it without a password, so that an ordinary user's run leaves out as
// little as it can.
#pragma once

#include <string>

enum class rerun_outcome {
    passed,
    failed,
    skipped, // the run as root skipped the test too, for its own reason
    no_sudo, // there is no sudo that runs without a password
};

struct rerun_result {
    rerun_outcome outcome = rerun_outcome::no_sudo;
    std::string output;      // what the run as root printed
    std::string skip_reason; // its reason, when it skipped
};

// Whether `sudo -n true` succeeds: sudo is installed and asks no password.
bool sudo_without_password();

// Runs the test of this full name (Suite.Name) of the running test program
// again, alone, as root through `sudo -n`, in root's own environment with
// the variables that shape a test run passed on.
rerun_result rerun_test_as_root(const std::string& test_name);
