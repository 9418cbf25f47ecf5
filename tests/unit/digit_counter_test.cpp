/*
 * Steps a three-digit counter from its start value and compares its digits as text. Both tests
 * drive it through count_up alone, so each expected text follows from the number of steps.
 */
#include <string>

#include <gtest/gtest.h>

#include "protocol/device_protocol.h"

namespace {

std::string text_of(const digit_counter& counter)
{
    // The length is given, so no terminating NUL is needed after the digits.
    return std::string(counter.digits, 3);
}

struct counting_case {
    int steps;
    const char* expected;
};

TEST(DigitCounter, CountsUpWithCarryFromItsStartValue)
{
    // The start is 001, so n steps read n + 1: 99 steps carry twice and give 100. After 999 the
    // counter wraps to 000.
    const counting_case cases[] = {
        {0, "001"},   {8, "009"},   {9, "010"},   {98, "099"},  {99, "100"},  {109, "110"},
        {198, "199"}, {199, "200"}, {200, "201"}, {399, "400"}, {998, "999"}, {999, "000"},
    };
    for (const counting_case& c : cases) {
        digit_counter counter;
        for (int i = 0; i < c.steps; ++i) {
            count_up(counter);
        }
        EXPECT_EQ(text_of(counter), c.expected) << "after " << c.steps << " steps";
    }
}

TEST(DigitCounter, ReadsOnlyItsOwnThreeDigits)
{
    digit_counter counter;
    for (int i = 0; i < 200; ++i) {
        count_up(counter);
    }
    // 200 steps give 201. Each text refused below differs from it in a single digit, so a
    // comparison that skipped a position would fail.
    EXPECT_TRUE(counter_reads(counter, "201"));
    EXPECT_FALSE(counter_reads(counter, "200"));
    EXPECT_FALSE(counter_reads(counter, "101"));
    EXPECT_FALSE(counter_reads(counter, "211"));
}

} // namespace
