// Bytes written out one at a time in a printf format: the hex pairs of
// failure messages, the escapes of strace's records.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Each byte as format writes one unsigned value: "%02X " gives hex pairs,
// "\\x%02x" strace's escapes. The format holds exactly one conversion and
// writes at most 15 characters for a byte.
inline std::string each_byte_in_format(std::string_view bytes, const char* format)
{
    std::string text;
    char one[16];
    for (unsigned char byte : bytes) {
        std::snprintf(one, sizeof one, format, byte);
        text += one;
    }
    return text;
}
