// The device's protocol as the programs and our tools speak it: the line's
// rate, the commands and the framing of the replies, and the banks with
// their three-digit numbers.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// 57600 baud, 8 data bits, no parity, one stop bit: ten bits a byte.
inline constexpr int line_rate = 57600;
inline constexpr double line_bytes_per_second = line_rate / 10.0;

// How long the given number of bytes takes on the line, in seconds.
inline constexpr double line_seconds(std::size_t bytes)
{
    return static_cast<double>(bytes) / line_bytes_per_second;
}

inline constexpr unsigned char command_end = 0x0D; // CR ends every command
inline constexpr unsigned char reply_end = 0x0A;   // LF ends every reply line

// The first of the three reply lines that answer a bank request always holds
// this many bytes.
inline constexpr std::size_t first_line_length = 11;

// The device's memory banks, numbered 001 to 200.
inline constexpr int first_bank = 1;
inline constexpr int last_bank = 200;
inline constexpr int bank_count = last_bank - first_bank + 1;

// A number held as three ASCII digits, hundreds first, starting at 001.
struct digit_counter {
    char digits[3] = {'0', '0', '1'};
};

// Counts up by one: a digit that passes '9' goes back to '0' and carries into
// the digit on its left; 999 wraps to 000.
void count_up(digit_counter& counter);

// True when the counter's three digits are the three given characters.
bool counter_reads(const digit_counter& counter, const char* three_digits);

// The number that exactly three decimal digits give, 0 to 999; -1 for any
// other text.
int three_digit_number(std::string_view digits);

// True for a number from first_bank to last_bank.
bool is_bank_number(int number);

// A number from 0 to 999 as three digits, "001" for 1.
std::string three_digit_text(int number);

// X X CR
inline constexpr std::array<unsigned char, 3> link_test_command = {'X', 'X', command_end};

// * K R B h t u CR ? B F CR ? R S F CR ? R S M CR: the bank read command
// with the bank's digits, then the three queries whose reply lines make the
// bank's record.
inline constexpr std::size_t bank_request_length = 22;
std::array<unsigned char, bank_request_length> bank_request_command(const digit_counter& bank_number);

// * K W B h t u CR with the three number bytes unchanged, whatever they are.
inline constexpr std::size_t bank_write_length = 8;
std::array<unsigned char, bank_write_length> bank_write_command(const unsigned char number[3]);
