// The rules by which a bank's reply lines come back from an upload exactly
// as the device sent them: the download's tracking of its whole capture and
// verify's look at one bank must agree on every bank.
#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bank_file/restorable_capture.h"

namespace {

// Only a view: the strings of the case must stay alive while the spans made from them are in use.
std::span<const unsigned char> as_bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Whether the download's tracking takes a capture of this one bank as
// restorable.
bool tracked_restorable(const std::array<std::string, 3>& lines)
{
    // A fresh tracking for each call, so a fault in one case cannot carry over to the next.
    restorable_tracking tracking;
    track_record_start(tracking);
    // The array counts lines from 0 and the tracking from 1, hence line + 1 in both calls.
    for (int line = 0; line < 3; ++line) {
        for (const char byte : lines[static_cast<std::size_t>(line)]) {
            track_reply_byte(tracking, line + 1, static_cast<unsigned char>(byte));
        }
        track_reply_end(tracking, line + 1);
    }
    return capture_restorable(tracking);
}

TEST(ReplyLineFaults, NameEachRuleABankBreaksAndAgreeWithTheDownload)
{
    // Fields left out of an expected value stay false, so each row also states which faults must
    // not be found. "@BF001Q0000" with a CR is 12 bytes and breaks two rules, length and CR;
    // "@BF001Q000" with a CR is 11 bytes and breaks only the CR rule.
    const struct {
        const char* what;
        std::array<std::string, 3> lines;
        reply_line_faults faults;
    } cases[] = {
        {"lines of 11, 2 and 3 bytes", {"@BF001Q0000", "LM", "NOP"}, {}},
        {"blanks in lines 1 and 3, empty line 2", {"A B C D E F", "", "N O P"}, {}},
        {"a blank in line 2", {"@BF001Q0000", "A B", "C"}, {.blank_in_second_line = true}},
        {"a line 1 of 12 bytes ending in a blank",
         {"@BF001Q0000 ", "X", "Y"},
         {.first_line_length_wrong = true}},
        {"a line 1 of 10 bytes", {"@BF001Q000", "", "X Y"}, {.first_line_length_wrong = true}},
        {"an empty line 1", {"", "LM", "NOP"}, {.first_line_length_wrong = true}},
        {"a CR in line 3 only", {"@BF001Q0000", "LM", "NO\r"}, {.carriage_return = {false, false, true}}},
        {"CR LF line ends",
         {"@BF001Q0000\r", "LM\r", "NOP\r"},
         {.first_line_length_wrong = true, .carriage_return = {true, true, true}}},
        {"an 11-byte line 1 holding a CR, a blank and a CR in line 2",
         {"@BF001Q000\r", "L \rM", "NOP"},
         {.blank_in_second_line = true, .carriage_return = {true, true, false}}},
    };
    for (const auto& c : cases) {
        const std::span<const unsigned char> lines[3] = {as_bytes(c.lines[0]), as_bytes(c.lines[1]),
                                                         as_bytes(c.lines[2])};
        const reply_line_faults faults = find_reply_line_faults(lines);
        EXPECT_EQ(faults.first_line_length_wrong, c.faults.first_line_length_wrong) << c.what;
        EXPECT_EQ(faults.blank_in_second_line, c.faults.blank_in_second_line) << c.what;
        for (int line = 0; line < 3; ++line) {
            EXPECT_EQ(faults.carriage_return[line], c.faults.carriage_return[line])
                << c.what << ", line " << line + 1;
        }
        // The two ways of judging are compared with each other, so the case fails whichever of
        // them is the stricter. A rule added to one must be added to the other.
        EXPECT_EQ(no_reply_line_faults(faults), tracked_restorable(c.lines)) << c.what;
    }
}

} // namespace
