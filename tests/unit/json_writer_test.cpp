// The JSON documents of --json: each string's escapes, and the commas
// between items.
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tool/json_writer.h"

namespace {

// Checks the text that the JSON writer produces, first for single strings and then for a whole
// document built call by call. bytes_of turns each case's text into the unsigned bytes that
// json_quoted takes; it copies nothing, so the text must outlive the span.
std::span<const unsigned char> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

struct escape_case {
    const char* what;
    std::string bytes;
    std::string json;
};

TEST(JsonWriter, WritesEachByteAsItselfOrAsTheEscapeOfThatByte)
{
    using namespace std::string_literals;
    const escape_case cases[] = {
        {"printable ASCII and a blank", " A~z", R"(" A~z")"},
        {"quote and backslash", "\"\\", R"("\"\\")"},
        {"NUL, CR, LF, TAB and ESC", "\0\r\n\t\x1b"s, R"("\u0000\u000D\u000A\u0009\u001B")"},
        {"DEL", "\x7f", R"("\u007F")"},
        {"a lone continuation byte and a lone lead byte", "\x80 \xc4", R"("\u0080 \u00C4")"},
        {"bytes never in UTF-8", "\xc0\xc1\xf5\xff", R"("\u00C0\u00C1\u00F5\u00FF")"},
        {"U+00E9 in UTF-8, kept as its two bytes", "\xc3\xa9", R"("\u00C3\u00A9")"},
        {"U+0100, U+20AC and U+1F600 as themselves", "\xc4\x80\xe2\x82\xac\xf0\x9f\x98\x80",
         "\"\xc4\x80\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"a sequence cut short at the end", "\xe2\x82", R"("\u00E2\u0082")"},
        {"an overlong form", "\xe0\x80\x80", R"("\u00E0\u0080\u0080")"},
        {"a surrogate", "\xed\xa0\x80", R"("\u00ED\u00A0\u0080")"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\u00F4\u0090\u0080\u0080")"},
        {"a lead byte followed by ASCII", "\xe2\x41\x42", R"("\u00E2AB")"},
    };
    for (const escape_case& test : cases) {
        EXPECT_EQ(json_quoted(bytes_of(test.bytes)), test.json) << test.what;
    }
}

TEST(JsonWriter, SeparatesItemsAndNestsContainers)
{
    json_writer json;
    json_open_object(json);
    json_key(json, "empty");
    json_open_array(json);
    json_close_array(json);
    json_key(json, "items");
    json_open_array(json);
    json_number(json, 7);
    json_open_object(json);
    // The quote in the key shows that keys are escaped just as values are.
    json_key(json, "k\"");
    json_null(json);
    json_close_object(json);
    json_bool(json, false);
    // Seconds are rounded to three decimals: 1.23456 becomes 1.235.
    json_seconds(json, 1.23456);
    json_close_array(json);
    json_key(json, "names");
    json_string_array(json, {"a", "b"});
    json_close_object(json);
    EXPECT_EQ(json.text, R"({"empty":[],"items":[7,{"k\"":null},false,1.235],"names":["a","b"]})");
    // has_items is empty again only when each opened container has been closed, so opens and
    // closes must pair.
    EXPECT_TRUE(json.has_items.empty());
}

} // namespace
