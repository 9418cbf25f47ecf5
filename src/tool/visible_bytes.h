// Bytes made readable on a terminal: every byte that would not show as
// itself is written as an escape.
#pragma once

#include <span>
#include <string>

// The bytes between double quotes, so that blanks at either end and an
// empty line can be seen: a blank and the printable bytes 0x21 to 0x7E as
// they are, except '"' and '\' as \" and \\; CR, LF and TAB as \r, \n and
// \t; every other byte, NUL and those above 0x7E included, as \xHH.
std::string quoted_bytes(std::span<const unsigned char> bytes);

// The same escapes without the quotes, as for a record number.
std::string visible_bytes(std::span<const unsigned char> bytes);

// A record number with the same escapes, without the quotes.
std::string visible_number(const unsigned char number[3]);
