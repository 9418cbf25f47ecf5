// Reading a JSON document back: the tools' own documents (a site's status,
// plixa_banks' --json report), read into a tree of values. Strings come back
// as the bytes json_writer wrote them from: \u0000 to \u00FF each stand for
// the byte of that value, every other character for its UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class json_kind { null, boolean, number, string, array, object };

struct json_value {
    json_kind kind = json_kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;                // a string's bytes
    std::vector<json_value> items;   // an array's values
    std::vector<std::string> keys;   // an object's keys, in order,
    std::vector<json_value> members; // and the value of each
};

// Reads the whole text as one JSON value. False with the reason and the
// byte offset where the text stops being JSON.
bool json_read(std::string_view text, json_value& value, std::string& error);

// The member of an object by key, or nullptr where the value is no object
// or has none of that key.
const json_value* json_member(const json_value& object, std::string_view key);

// A member's string, or fallback where it is missing or not a string.
std::string json_member_text(const json_value& object, std::string_view key, std::string_view fallback = {});

// A member's number, or fallback where it is missing or not a number.
double json_member_number(const json_value& object, std::string_view key, double fallback = 0);
