// Bank numbers and the command bytes of the device's protocol.
#include "protocol/device_protocol.h"

#include <cstdio>

// Works from the units leftwards and returns at the first digit that needs no carry. From "199",
// both nines become '0' and the '1' becomes '2', giving "200".
void count_up(digit_counter& counter)
{
    for (int place = 2; place >= 0; --place) {
        ++counter.digits[place];
        if (counter.digits[place] <= '9') {
            return;
        }
        counter.digits[place] = '0';
    }
}

bool counter_reads(const digit_counter& counter, const char* three_digits)
{
    return counter.digits[0] == three_digits[0] && counter.digits[1] == three_digits[1] &&
           counter.digits[2] == three_digits[2];
}

int three_digit_number(std::string_view digits)
{
    // Exactly three digits keep the result within 999, so the sum below can't overflow. "042" runs
    // through 0, 4 and 42.
    if (digits.size() != 3) {
        return -1;
    }
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

bool is_bank_number(int number)
{
    return number >= first_bank && number <= last_bank;
}

std::string three_digit_text(int number)
{
    // Sixteen bytes hold any 32-bit int with its sign. The width only pads: a number above 999
    // would come out with more than three digits.
    char text[16];
    std::snprintf(text, sizeof text, "%03d", number);
    return text;
}

std::array<unsigned char, bank_request_length> bank_request_command(const digit_counter& bank_number)
{
    // Digits go out as characters, not values. The list must match bank_request_length (8 + 4 + 5
    // + 5 = 22), as a shorter one would still compile and be filled up with zero bytes.
    const auto digit = [&](int place) { return static_cast<unsigned char>(bank_number.digits[place]); };
    // One command a line, as they go out.
    // clang-format off
    return {
        '*', 'K', 'R', 'B', digit(0), digit(1), digit(2), command_end,
        '?', 'B', 'F', command_end,
        '?', 'R', 'S', 'F', command_end,
        '?', 'R', 'S', 'M', command_end,
    };
    // clang-format on
}

std::array<unsigned char, bank_write_length> bank_write_command(const unsigned char number[3])
{
    return {'*', 'K', 'W', 'B', number[0], number[1], number[2], command_end};
}
