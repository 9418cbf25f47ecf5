// Bank numbers as the device's protocol writes them: three decimal digits.
#include <string>

#include <gtest/gtest.h>

#include "protocol/device_protocol.h"

namespace {

// Each row checks the parse, the range check and, where there is a number, the way back to text. A
// text that is three digits but names no bank, such as 201, keeps its number and fails only
// is_bank_number.
TEST(BankNumber, ThreeDigitsBothWays)
{
    const struct {
        std::string text;
        int number; // -1: not three digits
        bool bank;
    } cases[] = {
        {"001", 1, true},    {"200", 200, true},  {"099", 99, true},  {"000", 0, false},
        {"201", 201, false}, {"999", 999, false}, {"0*1", -1, false}, {"01", -1, false},
        {"0001", -1, false}, {"", -1, false},     {" 01", -1, false}, {std::string("0\n1"), -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(three_digit_number(c.text), c.number) << c.text;
        EXPECT_EQ(is_bank_number(c.number), c.bank) << c.text;
        // A row with -1 has no digits to go back to, so the round trip is left out for it.
        if (c.number >= 0) {
            EXPECT_EQ(three_digit_text(c.number), c.text) << "back to the same digits";
        }
    }
    EXPECT_EQ(bank_count, 200);
}

TEST(BankNumber, CommandsCarryTheDigitsAsTheyStand)
{
    digit_counter bank;
    bank.digits[0] = '1';
    bank.digits[1] = '9';
    bank.digits[2] = '9';
    const auto request = bank_request_command(bank);
    EXPECT_EQ(std::string(request.begin(), request.end()), "*KRB199\r?BF\r?RSF\r?RSM\r");
    // The number is passed as raw bytes, so a NUL and a carriage return must come through
    // unaltered.
    const unsigned char odd[3] = {'0', 0x00, '\r'};
    const auto write = bank_write_command(odd);
    // The length 8 is given because the literal holds a NUL, at which a plain C string would end.
    EXPECT_EQ(std::string(write.begin(), write.end()), std::string("*KWB0\0\r\r", 8));
}

} // namespace
