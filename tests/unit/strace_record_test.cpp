// Reading strace's records of calls: times, descriptors, paths and bytes in
// \xNN escapes, results, and the lines that are not calls.
#include <string>

#include <gtest/gtest.h>

#include "harness/byte_format.h"
#include "harness/strace_record.h"

namespace {

// Text as strace -xx writes paths and bytes: every byte as \xNN.
std::string escaped(const std::string& text)
{
    // X becomes \x58, for example. Printable characters are escaped too, so no quote or angle
    // bracket from the text itself can appear in the record.
    return each_byte_in_format(text, "\\x%02x");
}

TEST(StraceRecord, ReadsEachPartOfACallThatIsThere)
{
    const std::string line = escaped("/dev/ttyS0");
    const std::string terminal = escaped("/dev/pts/0");
    // The expected values stand in the order name, descriptor, path, bytes, has_bytes, result,
    // microseconds. A missing descriptor or time is -1, and so is a result printed as a question
    // mark, which makes it look the same as a failed call's -1.
    const struct {
        std::string line;
        traced_call expected;
    } cases[] = {
        {"write(3<" + line + ">, \"" + escaped("X\r") + "\", 2) = 2",
         {"write", 3, "/dev/ttyS0", "X\r", true, 2, -1}},
        {"1766088296.041207 write(3<" + line + ">, \"" + escaped("X") + "\", 1) = 1",
         {"write", 3, "/dev/ttyS0", "X", true, 1, 1766088296041207}},
        {"1766088296.000009 getpid() = 42", {"getpid", -1, "", "", false, 42, 1766088296000009}},
        {"read(0<" + terminal + ">, \"" + escaped(std::string(1, '\0')) + "\", 1) = 1",
         {"read", 0, "/dev/pts/0", std::string(1, '\0'), true, 1, -1}},
        {"select(4, [0 3], NULL, NULL, NULL) = 1 (in [0])", {"select", 4, "", "", false, 1, -1}},
        {"getpid() = 42", {"getpid", -1, "", "", false, 42, -1}},
        {"write(1<" + terminal + ">, \"\"..., 8192) = -1 EIO (Input/output error)",
         {"write", 1, "/dev/pts/0", "", true, -1, -1}},
        {"exit_group(0) = ?",
         {"exit_group", 0, "", "", false, -1, -1}}, // a first number reads as a descriptor
    };
    for (const auto& c : cases) {
        traced_call call;
        ASSERT_TRUE(parse_traced_call(c.line, call)) << c.line;
        EXPECT_EQ(call.name, c.expected.name) << c.line;
        EXPECT_EQ(call.descriptor, c.expected.descriptor) << c.line;
        EXPECT_EQ(call.path, c.expected.path) << c.line;
        EXPECT_EQ(call.bytes, c.expected.bytes) << c.line;
        // This flag tells an empty string from none at all: the write of "" has it set, getpid()
        // does not, though bytes is empty for both.
        EXPECT_EQ(call.has_bytes, c.expected.has_bytes) << c.line;
        EXPECT_EQ(call.result, c.expected.result) << c.line;
        // The time is a whole number of microseconds, and zeros after the point count:
        // 1766088296.000009 is 1766088296 seconds and 9 microseconds, giving 1766088296000009.
        EXPECT_EQ(call.microseconds, c.expected.microseconds) << c.line;
    }
}

TEST(StraceRecord, LinesThatAreNotCallsAreLeftOut)
{
    // A call needs a name before its parenthesis, and Write with a capital is not accepted as one.
    // A leading time does not turn an exit notice or a nameless line into a call.
    for (const char* line :
         {"", "+++ exited with 0 +++", "--- SIGCHLD {si_signo=SIGCHLD} ---", "(3) = 1",
          "Write(1, \"\", 0) = 0", "1766088296.041207 +++ exited with 0 +++", "1766088296.041207 (3) = 1"}) {
        traced_call call;
        EXPECT_FALSE(parse_traced_call(line, call)) << line;
    }
}

} // namespace
