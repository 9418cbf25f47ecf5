// What the real-UART and the USB stage share: the guest powered off however a
// test ends, and the bytes their transfers are checked against.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "harness/session_checks.h"
#include "harness/start_or_skip.h"
#include "real_uart/guest_machine.h"

// Powers the guest off however the test ends.
struct guest_on {
    guest_machine& guest;
    ~guest_on() { guest_shutdown(guest); }
};

// Every byte value but those left out.
inline std::string every_byte_but(const std::string& left_out)
{
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        if (left_out.find(static_cast<char>(value)) == std::string::npos) {
            bytes += static_cast<char>(value);
        }
    }
    return bytes;
}

// The 200 bank requests of the download's burst.
inline std::string request_burst()
{
    std::string burst;
    for (int i = 0; i < emulated_bank_count; ++i) {
        burst += "*KRB" + bank_number_text(i) + "\r?BF\r?RSF\r?RSM\r";
    }
    return burst;
}

// A record of the backup that the upload cases send.
struct backup_record {
    int index;
    std::array<std::string, 3> lines;
};

// Control bytes that a line's input processing acts on, DEL, bytes above
// 0x7F, '@' (sent as '*') and '*' (stored as '@'); no CR, which would end a
// setting line at the device.
inline const std::vector<backup_record> backup = {
    {0, {"@BF001Q0000", "RSF\x01\x03\x7f", "A \x13 \x11 \x1a@"}},
    {99, {std::string("\x15\x17\x16\x04\x1c\x12\0\xff\x80\t*", 11), "X", ""}},
    {199, {"ABCDEFGHIJK", "", "end line"}},
};

inline std::string backup_file()
{
    std::string text;
    for (const backup_record& r : backup) {
        text += bank_number_text(r.index) + " " + r.lines[0] + " " + r.lines[1] + " " + r.lines[2] + "\n";
    }
    return text;
}

// What the device receives for the backup: each line with '@' as '*', CR
// after each, then the bank write command.
inline std::string backup_wire()
{
    std::string bytes;
    for (const backup_record& r : backup) {
        for (std::string line : r.lines) {
            std::replace(line.begin(), line.end(), '@', '*');
            bytes += line + "\r";
        }
        bytes += "*KWB" + bank_number_text(r.index) + "\r";
    }
    return bytes;
}
