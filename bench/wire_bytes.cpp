// The bytes of the request burst and of an upload, as the programs send them.
#include "wire_bytes.h"

std::string request_burst(int banks)
{
    std::string burst;
    for (int i = 0; i < banks; ++i) {
        burst += "*KRB" + bank_number_text(i) + "\r?BF\r?RSF\r?RSM\r";
    }
    return burst;
}

std::string upload_stream(const device_emulator& device)
{
    std::string stream;
    for (int i = 0; i < emulated_bank_count; ++i) {
        for (std::string line : device.banks[i].lines) {
            for (char& c : line) {
                c = (c == '@') ? '*' : c;
            }
            stream += line + "\r";
        }
        stream += "*KWB" + bank_number_text(i) + "\r";
    }
    return stream;
}
