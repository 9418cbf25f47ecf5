// The device's commands, each sent one byte per write call.
#include "line/device_commands.h"

#include <algorithm>
#include <string>

#include <sched.h>

bool send_link_test(serial_link& link)
{
    return serial_link_send(link, link_test_command.data(), link_test_command.size());
}

bool send_bank_request(serial_link& link, const digit_counter& bank_number)
{
    const auto request = bank_request_command(bank_number);
    return serial_link_send(link, request.data(), request.size());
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

bool send_chosen_requests(serial_link& link, std::span<const int> banks)
{
    for (const int bank : banks) {
        digit_counter bank_number;
        const std::string digits = three_digit_text(bank);
        std::copy_n(digits.begin(), sizeof bank_number.digits, bank_number.digits);
        if (!send_bank_request(link, bank_number)) {
            return false;
        }
        // Other programs on the core send their requests meanwhile, as in
        // the burst.
        sched_yield();
    }
    return true;
}

bool send_setting_line(serial_link& link, const unsigned char* bytes, std::size_t length)
{
    static constexpr unsigned char end[] = {command_end};
    return serial_link_send(link, bytes, length) && serial_link_send(link, end, 1);
}

bool send_bank_write(serial_link& link, const unsigned char number[3])
{
    const auto command = bank_write_command(number);
    return serial_link_send(link, command.data(), command.size());
}
