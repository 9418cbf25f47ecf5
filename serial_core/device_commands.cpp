// The device command strings, each sent one byte per write call.
#include "device_commands.h"

#include <sched.h>

// Builds the device's commands as byte arrays and hands them to serial_link_send, whose false
// result goes back to the caller and ends the work. The burst keeps an int for the loop and a
// digit counter for the bytes sent, so no number is ever formatted.
void count_up(digit_counter& counter)
{
    // Starts at the units: 009 becomes 010 in two passes, as '9' plus one is ':', which is above
    // '9'. For 999 the loop runs out with all digits back at '0'.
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
    // Looks at three characters and no more, so three_digits needs no closing zero.
    return counter.digits[0] == three_digits[0] && counter.digits[1] == three_digits[1] &&
           counter.digits[2] == three_digits[2];
}

bool send_link_test(serial_link& link)
{
    static constexpr unsigned char link_test[] = {'X', 'X', command_end};
    return serial_link_send(link, link_test, sizeof link_test);
}

bool send_bank_request(serial_link& link, const digit_counter& bank_number)
{
    // One command a line, as they go out.
    // clang-format off
    const unsigned char request[] = {
        '*', 'K', 'R', 'B',
        static_cast<unsigned char>(bank_number.digits[0]),
        static_cast<unsigned char>(bank_number.digits[1]),
        static_cast<unsigned char>(bank_number.digits[2]), command_end,
        '?', 'B', 'F', command_end,
        '?', 'R', 'S', 'F', command_end,
        '?', 'R', 'S', 'M', command_end,
    };
    // clang-format on
    return serial_link_send(link, request, sizeof request);
}

bool send_request_burst(serial_link& link, digit_counter& bank_number)
{
    for (int bank = first_bank; bank <= last_bank; ++bank) {
        if (!send_bank_request(link, bank_number)) {
            return false;
        }
        count_up(bank_number);
        // The burst's writes seldom wait: a pseudo-terminal, or an adapter
        // with room in its buffer, takes them at once, so the burst would keep
        // its core for its 4,400 calls. Giving the core up after each request
        // lets other programs on it send their own requests meanwhile: with
        // many devices at once, no device waits for another's whole burst.
        // Alone on its core, the program goes on at once.
        sched_yield();
    }
    return true;
}

bool send_setting_line(serial_link& link, const unsigned char* bytes, std::size_t length)
{
    static constexpr unsigned char end[] = {command_end};
    // After a failed send the link is already closed, so && must skip the CR.
    return serial_link_send(link, bytes, length) && serial_link_send(link, end, 1);
}

bool send_bank_write(serial_link& link, const unsigned char number[3])
{
    const unsigned char command[] = {'*', 'K', 'W', 'B', number[0], number[1], number[2], command_end};
    return serial_link_send(link, command, sizeof command);
}
