// The command strings sent to the device and the framing of its replies.
#pragma once

#include <cstddef>

#include "line/serial_link.h"

inline constexpr unsigned char command_end = 0x0D; // CR ends every command
inline constexpr unsigned char reply_end = 0x0A;   // LF ends every reply line

// The device's memory banks, numbered 001 to 200.
inline constexpr int first_bank = 1;
inline constexpr int last_bank = 200;

// * K W B h t u CR
inline constexpr std::size_t bank_write_length = 8;

// A number held as three ASCII digits, hundreds first, starting at 001.
struct digit_counter {
    char digits[3] = {'0', '0', '1'};
};

// Counts up by one: a digit that passes '9' goes back to '0' and carries into
// the digit on its left; 999 wraps to 000.
void count_up(digit_counter& counter);

// True when the counter's three digits are the three given characters.
bool counter_reads(const digit_counter& counter, const char* three_digits);

// Each operation sends its bytes through serial_link_send and returns false
// after a failed write (already reported; the link is closed).

// X X CR
bool send_link_test(serial_link& link);

// * K R B h t u CR ? B F CR ? R S F CR ? R S M CR: 22 bytes for one bank.
bool send_bank_request(serial_link& link, const digit_counter& bank_number);

// A request for every bank, 001 to 200: 4,400 bytes, sent before any reply
// is read. The digits come from bank_number, counted up after each request.
bool send_request_burst(serial_link& link, digit_counter& bank_number);

// The bytes unchanged, then CR.
bool send_setting_line(serial_link& link, const unsigned char* bytes, std::size_t length);

// * K W B h t u CR with the three number bytes unchanged, whatever they are.
bool send_bank_write(serial_link& link, const unsigned char number[3]);
