// One JSON document built up as text, for the tools' --json output: objects,
// arrays, strings, numbers, true, false and null, with the commas between
// items and no blanks.
//
// A string holds bytes. Each character from U+0000 to U+00FF stands for the
// byte of that value, each character from U+0100 on for its UTF-8 bytes, so
// that every string turns back into its bytes exactly. The writer writes a
// blank and the printable ASCII bytes as themselves ('"' and '\' as \" and
// \\), a valid UTF-8 sequence of a character from U+0100 on as itself, and
// every other byte (controls, DEL, bytes that are not valid UTF-8, and the
// UTF-8 of U+0080 to U+00FF) as \u00XX, XX the byte in hex.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct json_writer {
    std::string text;
    // For each object or array open, innermost last: whether it has an item.
    std::vector<bool> has_items;
    // A key was just written: the next value is its value.
    bool after_key = false;
};

void json_open_object(json_writer& json);
void json_close_object(json_writer& json);
void json_open_array(json_writer& json);
void json_close_array(json_writer& json);

// The key of the next value in the object open.
void json_key(json_writer& json, std::string_view key);

// A string of bytes, escaped as above.
void json_bytes(json_writer& json, std::span<const unsigned char> bytes);
void json_string(json_writer& json, std::string_view text);
void json_number(json_writer& json, std::size_t number);
// A number of seconds, to the millisecond.
void json_seconds(json_writer& json, double seconds);
void json_bool(json_writer& json, bool value);
void json_null(json_writer& json);

// The text as a string, or null where it is empty (none).
void json_string_or_null(json_writer& json, std::string_view text);

// A time in seconds since the epoch, or null where it is 0 or less (never).
void json_time_or_null(json_writer& json, long long seconds);

// Each string of the list, as an array.
void json_string_array(json_writer& json, const std::vector<std::string>& strings);

// Each number of the list, as an array.
void json_numbers(json_writer& json, const std::vector<std::size_t>& numbers);

// The bytes as a JSON string, quotes included, escaped as above.
std::string json_quoted(std::span<const unsigned char> bytes);
