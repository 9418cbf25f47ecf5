// JSON documents read back: every string the writer writes comes back as
// its bytes, and text that is not JSON is refused with where it stops.
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tool/json_reader.h"
#include "tool/json_writer.h"

namespace {

TEST(JsonReader, EveryStringTheWriterWritesComesBackAsItsBytes)
{
    std::string all_bytes;
    for (int byte = 0; byte < 256; ++byte) {
        all_bytes += static_cast<char>(byte);
    }
    const std::string strings[] = {all_bytes, "", "\xc4\x80\xe2\x82\xac\xf0\x9f\x98\x80", "\"\\/"};
    for (const std::string& bytes : strings) {
        json_writer json;
        json_open_object(json);
        json_key(json, "value");
        json_bytes(json, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
        json_close_object(json);
        json_value value;
        std::string error;
        ASSERT_TRUE(json_read(json.text, value, error)) << error << ": " << json.text;
        EXPECT_EQ(json_member_text(value, "value"), bytes) << json.text;
    }
}

TEST(JsonReader, ReadsEachKindOfValueWithBlanksBetween)
{
    json_value value;
    std::string error;
    ASSERT_TRUE(json_read(" {\"a\" : [1, -2.5e1, true, false, null, \"x\", {}, "
                          "[]],\n\t\"b\":{\"c\":\"\\u00e9\\ud83d\\ude00\\n\"}} ",
                          value, error))
        << error;
    const json_value* list = json_member(value, "a");
    ASSERT_NE(list, nullptr);
    // A fatal check, because the lines below index up to items[7].
    ASSERT_EQ(list->items.size(), 8u);
    EXPECT_EQ(list->items[0].number, 1);
    EXPECT_EQ(list->items[1].number, -25);
    EXPECT_TRUE(list->items[2].boolean);
    EXPECT_EQ(list->items[3].kind, json_kind::boolean);
    EXPECT_FALSE(list->items[3].boolean);
    EXPECT_EQ(list->items[4].kind, json_kind::null);
    EXPECT_EQ(list->items[5].text, "x");
    EXPECT_EQ(list->items[6].kind, json_kind::object);
    EXPECT_EQ(list->items[7].kind, json_kind::array);
    // \u00e9 is the byte E9, as the writer writes it; U+1F600 its UTF-8.
    EXPECT_EQ(json_member_text(*json_member(value, "b"), "c"), "\xe9\xf0\x9f\x98\x80\n");
    // The fallback comes back both for a missing member and for one of another kind: b exists but
    // is an object, so the number asked for is the 7 passed in.
    EXPECT_EQ(json_member_text(value, "missing", "fallback"), "fallback");
    EXPECT_EQ(json_member_number(value, "b", 7), 7) << "an object is no number";
}

TEST(JsonReader, RefusesTextThatIsNotOneJsonValue)
{
    struct refusal {
        const char* text;
        const char* reason;
    };
    // Places count from 0. Outside strings they name the offending byte, as the ']' at 3 in
    // "[1,]", or the start of a bad word, as 0 for "tru". Inside strings they lie just past what
    // was refused: the LF is byte 2 and is reported at 3, and the lone surrogate fills bytes 1 to
    // 6 and is reported at 7.
    const refusal cases[] = {
        {"", "unexpected end at byte 0"},
        {"{\"a\":1", "expected ',' or '}' at byte 6"},
        {"{\"a\" 1}", "expected ':' at byte 5"},
        {"{1:2}", "expected a key at byte 1"},
        {"[1,]", "not a JSON value at byte 3"},
        {"\"open", "unterminated string at byte 5"},
        {"\"a\nb\"", "control byte in a string at byte 3"},
        {"\"\\x\"", "bad escape at byte 3"},
        {"\"\\ud800\"", "lone surrogate at byte 7"},
        {"tru", "not a JSON value at byte 0"},
        {"+1", "not a JSON value at byte 0"},
        {"1 2", "text after the value at byte 2"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"
         "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
         "nested too deeply at byte 65"},
    };
    for (const refusal& refused : cases) {
        json_value value;
        std::string error;
        EXPECT_FALSE(json_read(refused.text, value, error)) << refused.text;
        EXPECT_EQ(error, refused.reason) << refused.text;
    }
}

} // namespace
