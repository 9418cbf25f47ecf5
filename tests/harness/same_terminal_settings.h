// Whether a terminal holds the same settings as before, field by field, for
// the end-to-end checks that a program gives the user's terminal back as it
// found it.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <termios.h>

// Every field of the settings that differs, with both values in hex.
std::string terminal_differences(const termios& before, const termios& after);

testing::AssertionResult same_terminal_settings(const termios& before, const termios& after);
