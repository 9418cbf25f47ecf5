// The bytes of the request burst and of an upload, as the programs send them.
#include "wire_bytes.h"

#include "protocol/device_protocol.h"

namespace {

template <std::size_t length>
std::string text_of(const std::array<unsigned char, length>& bytes)
{
    // The array's length sets the text's, so a zero byte does not cut it short.
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

std::string request_burst(int banks)
{
    std::string burst;
    digit_counter bank_number;
    for (int i = 0; i < banks; ++i) {
        // Built before the count moves on, so the first request carries the counter's starting
        // number.
        burst += text_of(bank_request_command(bank_number));
        count_up(bank_number);
    }
    return burst;
}

std::string upload_stream(const device_emulator& device)
{
    std::string stream;
    for (int i = 0; i < emulated_bank_count; ++i) {
        // A copy, so turning '@' into '*' leaves the device's banks unchanged; an empty line still
        // sends its end byte.
        for (std::string line : device.banks[i].lines) {
            for (char& c : line) {
                c = (c == '@') ? '*' : c;
            }
            stream += line + static_cast<char>(command_end);
        }
        // Named so that the digits outlive the pointer passed below.
        const std::string digits = three_digit_text(first_bank + i);
        stream += text_of(bank_write_command(reinterpret_cast<const unsigned char*>(digits.data())));
    }
    return stream;
}
