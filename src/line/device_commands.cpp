// The device's commands, each sent one byte per write call.
#include "line/device_commands.h"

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
