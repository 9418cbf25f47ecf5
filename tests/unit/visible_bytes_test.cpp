// Bytes made visible for the tools' messages and tables.
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tool/visible_bytes.h"

namespace {

std::span<const unsigned char> bytes_of(std::string_view text)
{
    // The span only points into text and copies nothing, so it may be used no longer than the
    // characters it was made from.
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(VisibleBytes, ShowsEveryByteThatWouldNotShowAsItself)
{
    using namespace std::string_literals;
    EXPECT_EQ(quoted_bytes(bytes_of("")), "\"\"");
    EXPECT_EQ(quoted_bytes(bytes_of(" A~ ")), "\" A~ \"");
    EXPECT_EQ(quoted_bytes(bytes_of("\r\n\t\"\\"s)), "\"\\r\\n\\t\\\"\\\\\"");
    // The s suffix keeps the full length; as a plain literal the text would end at its leading
    // zero byte.
    EXPECT_EQ(quoted_bytes(bytes_of("\0\x1b\x7f\x80\xff"s)), "\"\\x00\\x1B\\x7F\\x80\\xFF\"");
    const unsigned char number[3] = {'0', 0x00, '1'};
    // The array has no terminator, and the zero in the middle does not end it: all three bytes are
    // shown.
    EXPECT_EQ(visible_number(number), "0\\x001");
}

} // namespace
