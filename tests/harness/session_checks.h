// What the end-to-end tests check of a program session, and the forms in
// which they compare bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness/program_session.h"

// Bytes written as hex pairs, for readable failure messages.
std::string hex(std::string_view bytes);

// Until the program has opened both sides of its line, and is still running.
testing::AssertionResult line_opened(program_session& session);

// Sends device bytes and serves the line until the program has read them all.
// Bytes written to the line take a moment to reach its input queue, so the
// queue is looked at only once they have had time to arrive.
bool send_and_wait_until_read(program_session& session, const std::string& bytes);

// The program's writes other than to its screen: each of one byte, and
// together the bytes expected.
testing::AssertionResult sent_one_byte_a_call(const program_session& session, const std::string& expected);

// The write calls that send the bytes one per call.
std::vector<std::string> one_call_per_byte(std::string_view bytes);
