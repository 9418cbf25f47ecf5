// A recursive-descent reader of JSON (RFC 8259), bounded in depth so that no
// document can exhaust the stack.
#include "tool/json_reader.h"

#include <cstdlib>

namespace {

// Turns JSON text into a tree of json_value by one forward pass. json_read sets up one json_input,
// which the take_ functions share: each reads at its offset, moves it on, and returns false once
// fail has stored a reason. take_value picks the reader by the first byte, and take_items calls it
// back for each nested value, one level deeper. The outermost value has depth 0, so 65 nested
// arrays are read if the innermost is empty, while a value inside that one, at depth 65, is
// refused.
constexpr int deepest_nesting = 64;

struct json_input {
    std::string_view text;
    std::size_t at = 0;
    std::string error;
};

// Returns false so that a caller can fail and return in one statement. It replaces an earlier
// reason and reports the offset as it stands, so callers that want to keep a deeper reason test
// for an empty error first.
bool fail(json_input& input, const std::string& why)
{
    input.error = why + " at byte " + std::to_string(input.at);
    return false;
}

void skip_blanks(json_input& input)
{
    while (input.at < input.text.size() && (input.text[input.at] == ' ' || input.text[input.at] == '\t' ||
                                            input.text[input.at] == '\n' || input.text[input.at] == '\r')) {
        ++input.at;
    }
}

// Does not look at what follows the word: "nullx" passes here, and json_read then refuses it with
// "text after the value at byte 4".
bool take_word(json_input& input, std::string_view word)
{
    if (input.text.substr(input.at, word.size()) != word) {
        return fail(input, "not a JSON value");
    }
    input.at += word.size();
    return true;
}

// Four hex digits of a \u escape.
bool take_hex4(json_input& input, unsigned& code)
{
    // The offset never exceeds the size, so this unsigned subtraction cannot wrap.
    if (input.text.size() - input.at < 4) {
        return fail(input, "short \\u escape");
    }
    code = 0;
    for (int digit = 0; digit < 4; ++digit) {
        const char c = input.text[input.at++];
        const int value = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (value < 0) {
            return fail(input, "bad \\u escape");
        }
        // Each digit shifts the earlier ones up by four bits: 20AC gives 2, 32, 522, then 8364.
        code = code * 16 + static_cast<unsigned>(value);
    }
    return true;
}

// The lead byte carries the length and the top bits, each following byte six more bits: 0x20AC
// becomes E2 82 AC. The caller passes only codes above 0xFF, never a surrogate.
void append_utf8(std::string& text, unsigned code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A \u escape, with the low half of a surrogate pair after a high one.
bool take_unicode_escape(json_input& input, std::string& text)
{
    unsigned code = 0;
    if (!take_hex4(input, code)) {
        return false;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        unsigned low = 0;
        if (input.text.substr(input.at, 2) != "\\u" || (input.at += 2, !take_hex4(input, low)) ||
            low < 0xDC00 || low > 0xDFFF) {
            return fail(input, "lone surrogate");
        }
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
        return fail(input, "lone surrogate");
    }
    if (code <= 0xFF) {
        text += static_cast<char>(code);
    } else {
        append_utf8(text, code);
    }
    return true;
}

bool take_escape(json_input& input, std::string& text)
{
    // Safe to index only because take_string has checked that a byte follows the backslash.
    const char c = input.text[input.at++];
    const std::string_view plain = "\"\\/bfnrt";
    // Runs parallel to the string above, position by position: 'n' is at index 5 there, and index
    // 5 here is a line feed. A change to one needs the same change to the other.
    const std::string_view meant = "\"\\/\b\f\n\r\t";
    if (const std::size_t which = plain.find(c); which != std::string_view::npos) {
        text += meant[which];
        return true;
    }
    if (c == 'u') {
        return take_unicode_escape(input, text);
    }
    return fail(input, "bad escape");
}

bool take_string(json_input& input, std::string& text)
{
    ++input.at; // the opening quote
    while (input.at < input.text.size()) {
        const char c = input.text[input.at++];
        if (c == '"') {
            return true;
        }
        // Without the cast, bytes from 0x80 on would be negative where char is signed, and UTF-8
        // text would be refused as control bytes.
        if (static_cast<unsigned char>(c) < 0x20) {
            return fail(input, "control byte in a string");
        }
        if (c != '\\') {
            text += c;
        } else if (input.at == input.text.size() || !take_escape(input, text)) {
            // An empty error means that the text ended right after the backslash; otherwise
            // take_escape has already given the more exact reason.
            return input.error.empty() ? fail(input, "unterminated string") : false;
        }
    }
    return fail(input, "unterminated string");
}

bool take_number(json_input& input, double& number)
{
    const std::size_t start = input.at;
    // Collecting only these characters keeps out the names and hexadecimal forms that strtod would
    // also accept, such as "inf" or "0x10".
    const std::string_view allowed = "+-0123456789.eE";
    while (input.at < input.text.size() && allowed.find(input.text[input.at]) != std::string_view::npos) {
        ++input.at;
    }
    // strtod needs a terminating NUL, which a view into the document does not have, hence the
    // copy.
    const std::string digits(input.text.substr(start, input.at - start));
    char* end = nullptr;
    number = std::strtod(digits.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1-2" leaves the end short of the last
    // digit and is refused. A leading '+' is tested apart, since strtod takes it and JSON does
    // not.
    if (digits.empty() || end != digits.c_str() + digits.size() || digits[0] == '+') {
        // Steps back so that the error names the start of the number, not its end.
        input.at = start;
        return fail(input, "not a JSON value");
    }
    return true;
}

bool take_value(json_input& input, json_value& value, int depth);

// The items of an array or the members of an object, after its opening mark.
bool take_items(json_input& input, json_value& value, int depth)
{
    const bool object = value.kind == json_kind::object;
    const char close = object ? '}' : ']';
    skip_blanks(input);
    // The empty container is settled before the loop, so that after a comma an item is required:
    // "[1,]" fails at the ']'.
    if (input.at < input.text.size() && input.text[input.at] == close) {
        ++input.at;
        return true;
    }
    for (;;) {
        skip_blanks(input);
        json_value item;
        std::string key;
        if (object) {
            if (input.at >= input.text.size() || input.text[input.at] != '"' || !take_string(input, key)) {
                // A failure inside the key has set its own reason; only a missing quote leaves the
                // error empty.
                return input.error.empty() ? fail(input, "expected a key") : false;
            }
            skip_blanks(input);
            if (input.at >= input.text.size() || input.text[input.at] != ':') {
                return fail(input, "expected ':'");
            }
            ++input.at;
        }
        if (!take_value(input, item, depth + 1)) {
            return false;
        }
        if (object) {
            // Key and value are added together, and only once the value has been read, so that
            // keys[i] always belongs to members[i]. Duplicate keys are all kept.
            value.keys.push_back(std::move(key));
            value.members.push_back(std::move(item));
        } else {
            value.items.push_back(std::move(item));
        }
        skip_blanks(input);
        if (input.at < input.text.size() && input.text[input.at] == ',') {
            ++input.at;
            continue;
        }
        if (input.at < input.text.size() && input.text[input.at] == close) {
            ++input.at;
            return true;
        }
        return fail(input, std::string("expected ',' or '") + close + "'");
    }
}

bool take_value(json_input& input, json_value& value, int depth)
{
    if (depth > deepest_nesting) {
        return fail(input, "nested too deeply");
    }
    skip_blanks(input);
    if (input.at >= input.text.size()) {
        return fail(input, "unexpected end");
    }
    switch (input.text[input.at]) {
    case '{':
    case '[':
        value.kind = input.text[input.at] == '{' ? json_kind::object : json_kind::array;
        ++input.at;
        return take_items(input, value, depth);
    case '"':
        value.kind = json_kind::string;
        return take_string(input, value.text);
    case 't':
    case 'f':
        value.kind = json_kind::boolean;
        // The first letter only selects the word to expect; take_word then checks all of it, so
        // "trap" is refused.
        value.boolean = input.text[input.at] == 't';
        return take_word(input, value.boolean ? "true" : "false");
    case 'n':
        // The kind is left alone, which works because each value passed in is freshly made and
        // starts as null.
        return take_word(input, "null");
    default:
        value.kind = json_kind::number;
        return take_number(input, value.number);
    }
}

} // namespace

bool json_read(std::string_view text, json_value& value, std::string& error)
{
    json_input input{.text = text, .at = 0, .error = {}};
    // Clears what an earlier read left in the value. After a failure it may hold the part read so
    // far, so it counts only when the result is true.
    value = json_value{};
    if (!take_value(input, value, 0)) {
        error = input.error;
        return false;
    }
    skip_blanks(input);
    // One document holds one value: "1 2" stops here at byte 2, while trailing blanks pass.
    if (input.at != text.size()) {
        fail(input, "text after the value");
        error = input.error;
        return false;
    }
    return true;
}

// A linear search, in which the first of duplicate keys wins. A value of another kind has no keys
// and gives nullptr. The pointer leads into the object's own members, so it lasts only while the
// object stays alive and unchanged.
const json_value* json_member(const json_value& object, std::string_view key)
{
    for (std::size_t index = 0; index < object.keys.size(); ++index) {
        if (object.keys[index] == key) {
            return &object.members[index];
        }
    }
    return nullptr;
}

std::string json_member_text(const json_value& object, std::string_view key, std::string_view fallback)
{
    const json_value* member = json_member(object, key);
    return member != nullptr && member->kind == json_kind::string ? member->text : std::string(fallback);
}

double json_member_number(const json_value& object, std::string_view key, double fallback)
{
    const json_value* member = json_member(object, key);
    return member != nullptr && member->kind == json_kind::number ? member->number : fallback;
}
