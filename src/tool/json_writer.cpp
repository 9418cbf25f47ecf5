// A JSON document as text, every string a reversible image of its bytes.
#include "tool/json_writer.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at the start of bytes of a
// character from U+0100 on, none of them a surrogate; 0 when there is none.
std::size_t wide_character_length(std::span<const unsigned char> bytes)
{
    // Needs at least one byte, which json_quoted's loop condition guarantees.
    const unsigned char lead = bytes[0];
    const std::size_t length = lead >= 0xC4 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (length == 0 || bytes.size() < length) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        if ((bytes[index] & 0xC0) != 0x80) {
            return 0;
        }
    }
    const unsigned char second = bytes[1];
    // The second byte shows a character written longer than needed: E0 A0 80 is U+0800, the first
    // that needs three bytes, and F0 90 80 80 is U+10000, the first that needs four.
    const bool overlong = (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90);
    const bool surrogate = lead == 0xED && second >= 0xA0;
    const bool beyond_unicode = lead == 0xF4 && second >= 0x90;
    return overlong || surrogate || beyond_unicode ? 0 : length;
}

// One byte that stands for itself, or its escape.
void append_byte(std::string& text, unsigned char byte)
{
    // Tested before the printable range, which contains both of these and would let them through
    // bare.
    if (byte == '"' || byte == '\\') {
        text += '\\';
        text += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte <= 0x7E) {
        text += static_cast<char>(byte);
    } else {
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%04X", byte);
        text += escape;
    }
}

// The comma before an item that follows another in its object or array.
void begin_value(json_writer& json)
{
    // The comma, if one was due, went before the key, so the value after it adds none and only
    // clears the flag.
    if (json.after_key) {
        json.after_key = false;
        return;
    }
    // With nothing open, the value is the document itself and takes no comma.
    if (!json.has_items.empty()) {
        if (json.has_items.back()) {
            json.text += ',';
        }
        json.has_items.back() = true;
    }
}

void open_container(json_writer& json, char opening)
{
    // Comes before the push, so that the comma and the mark of a new item go to the enclosing
    // container, not to the one being opened.
    begin_value(json);
    json.text += opening;
    json.has_items.push_back(false);
}

void close_container(json_writer& json, char closing)
{
    json.text += closing;
    // Needs a container open, as pop_back on an empty vector is undefined. The enclosing one was
    // marked when this one opened, so its next item gets a comma.
    json.has_items.pop_back();
}

} // namespace

std::string json_quoted(std::span<const unsigned char> bytes)
{
    std::string text = "\"";
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Tries a whole wide character first; at a length of 0 just one byte is escaped and the
        // next position tried afresh, so a broken sequence costs only its own bytes.
        const std::size_t wide = wide_character_length(bytes.subspan(at));
        if (wide > 0) {
            text.append(reinterpret_cast<const char*>(bytes.data() + at), wide);
            at += wide;
        } else {
            append_byte(text, bytes[at]);
            ++at;
        }
    }
    return text + "\"";
}

void json_open_object(json_writer& json)
{
    open_container(json, '{');
}

void json_close_object(json_writer& json)
{
    close_container(json, '}');
}

void json_open_array(json_writer& json)
{
    open_container(json, '[');
}

void json_close_array(json_writer& json)
{
    close_container(json, ']');
}

void json_key(json_writer& json, std::string_view key)
{
    // The key passes through begin_value like any item, which puts the comma before it. The flag
    // must be set after this call, or the key itself would use it up: a second member comes out as
    // ,"b":2.
    json_string(json, key);
    json.text += ':';
    json.after_key = true;
}

void json_bytes(json_writer& json, std::span<const unsigned char> bytes)
{
    begin_value(json);
    json.text += json_quoted(bytes);
}

void json_string(json_writer& json, std::string_view text)
{
    json_bytes(json, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

void json_number(json_writer& json, std::size_t number)
{
    begin_value(json);
    json.text += std::to_string(number);
}

void json_seconds(json_writer& json, double seconds)
{
    begin_value(json);
    char text[32];
    // Always three decimals, rounded: 1.5 is written as 1.500.
    std::snprintf(text, sizeof text, "%.3f", seconds);
    json.text += text;
}

void json_bool(json_writer& json, bool value)
{
    begin_value(json);
    json.text += value ? "true" : "false";
}

void json_null(json_writer& json)
{
    begin_value(json);
    json.text += "null";
}

void json_string_or_null(json_writer& json, std::string_view text)
{
    if (text.empty()) {
        json_null(json);
    } else {
        json_string(json, text);
    }
}

void json_time_or_null(json_writer& json, long long seconds)
{
    if (seconds <= 0) {
        json_null(json);
    } else {
        // Only positive values get here, so the cast to an unsigned type cannot turn a negative
        // time into a huge number.
        json_number(json, static_cast<std::size_t>(seconds));
    }
}

void json_string_array(json_writer& json, const std::vector<std::string>& strings)
{
    // Opening and closing outside the loop makes an empty list "[]".
    json_open_array(json);
    for (const std::string& text : strings) {
        json_string(json, text);
    }
    json_close_array(json);
}

void json_numbers(json_writer& json, const std::vector<std::size_t>& numbers)
{
    json_open_array(json);
    for (std::size_t number : numbers) {
        json_number(json, number);
    }
    json_close_array(json);
}
