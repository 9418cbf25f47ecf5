// The layout check of a bank record: well-formed, cut short or malformed,
// with the line the record starts on.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bank_file/record_check.h"

namespace {

// The span looks into the text's own storage without copying it, so the string behind it must
// outlive every use of the span. Its length comes from the view, not from a terminator, so NUL
// bytes inside a record are kept.
std::span<const unsigned char> as_bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Gives the form as words so that a failed comparison prints "cut short" rather than a bare enum
// value.
const char* form_name(record_form form)
{
    switch (form) {
    case record_form::record_well_formed:
        return "well-formed";
    case record_form::record_cut_short:
        return "cut short";
    case record_form::record_malformed:
        return "malformed";
    }
    // Reached only by a value outside the three enumerators. With no default case in the switch, a
    // compiler that warns about unhandled enumerators can point here when a form is added.
    return "?";
}

TEST(RecordCheck, ClassifiesARecordByTheLayoutADownloadWrites)
{
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string record;
        record_form form;
    } cases[] = {
        {"lines of 11, 2 and 3 bytes", "001 ABCDEFGHIJK LM NOP\n", record_form::record_well_formed},
        {"empty lines 2 and 3", "001 ABCDEFGHIJK  \n", record_form::record_well_formed},
        {"blanks in lines 1 and 3, NUL and star", "001 A B\0D*F H J LM N O \0\n"s,
         record_form::record_well_formed},
        {"a number of other bytes than digits", "\t\x7f\xff ABCDEFGHIJK LM NOP\n",
         record_form::record_well_formed},
        {"an LF in the number", "\n01 ABCDEFGHIJK LM NOP\n", record_form::record_malformed},
        {"a CR in the number", "0\r1 ABCDEFGHIJK LM NOP\n", record_form::record_malformed},
        {"a number of three CRs", "\r\r\r ABCDEFGHIJK LM NOP\n", record_form::record_malformed},
        {"no blank after the number", "001xABCDEFGHIJK LM NOP\n", record_form::record_malformed},
        {"a CR in line 1", "001 ABCDE\rGHIJK LM NOP\n", record_form::record_malformed},
        {"an LF in line 1", "001 ABCDE\nGHIJK LM NOP\n", record_form::record_malformed},
        {"a line 1 of 10 bytes", "001 ABCDEFGHIJ LM NOP\n", record_form::record_malformed},
        {"a line 1 of 12 bytes", "001 ABCDEFGHIJKL LM NOP\n", record_form::record_malformed},
        {"a CR in line 2", "001 ABCDEFGHIJK L\r*KWB150 NOP\n", record_form::record_malformed},
        {"line 2 ends at the LF, no blank", "001 ABCDEFGHIJK LM\n", record_form::record_malformed},
        {"a CR in line 3", "001 ABCDEFGHIJK LM NO\rP\n", record_form::record_malformed},
        {"CR LF line ends", "001 ABCDEFGHIJK\r LM\r NOP\r\n", record_form::record_malformed},
        {"the record ends within line 1", "001 ABC\n", record_form::record_malformed},
        {"nothing", "", record_form::record_cut_short},
        {"the number cut", "00", record_form::record_cut_short},
        {"the number alone", "001", record_form::record_cut_short},
        {"cut in line 1", "001 ABCDE", record_form::record_cut_short},
        {"cut in line 2", "001 ABCDEFGHIJK LM", record_form::record_cut_short},
        {"cut before the LF", "001 ABCDEFGHIJK LM NOP", record_form::record_cut_short},
        {"a CR in line 1 and no LF", "001 AB\rDEFGHIJK LM NOP", record_form::record_cut_short},
    };
    for (const auto& c : cases) {
        const std::string before = "000 ABCDEFGHIJK LM NOP\n";
        // The record under test follows a good one, so the check must work from an offset. For the
        // empty record the offset, 23, equals the size of the file.
        const std::string file = before + c.record;
        const record_check check = check_bank_record(as_bytes(file), before.size());
        EXPECT_STREQ(form_name(check.form), form_name(c.form)) << c.what;
        // Only the LF of the leading record lies before the offset, so the number is 1 + 1 = 2. An
        // LF inside the record does not count, not even as its first byte.
        EXPECT_EQ(check.line_number, 2u) << c.what;
    }
}

TEST(RecordCheck, TheLineNumberCountsEveryLineFeedBeforeTheRecord)
{
    // The first record fills bytes 0 to 22, the empty line is the LF at 23, and the next records
    // start at 24 and 47. The LFs stand at 22, 23, 46 and the end.
    const std::string file = "001 ABCDEFGHIJK LM NOP\n\n002 ABCDEFGHIJK LM NOP\n003 ABCDEFGHIJ LM NOP\n";
    EXPECT_EQ(check_bank_record(as_bytes(file), 0).line_number, 1u);
    const record_check empty_line = check_bank_record(as_bytes(file), 23);
    EXPECT_EQ(empty_line.form, record_form::record_malformed)
        << "an empty line starts a record numbered with its LF";
    EXPECT_EQ(empty_line.line_number, 2u);
    const record_check second = check_bank_record(as_bytes(file), 24);
    EXPECT_EQ(second.form, record_form::record_well_formed);
    EXPECT_EQ(second.line_number, 3u) << "the empty line counts";
    const record_check third = check_bank_record(as_bytes(file), 47);
    EXPECT_EQ(third.form, record_form::record_malformed);
    EXPECT_EQ(third.line_number, 4u);
}

} // namespace
