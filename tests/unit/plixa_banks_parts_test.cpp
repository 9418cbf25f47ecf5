// plixa_banks' own logic: its command line and the bank-by-bank comparison.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "plixa_banks/bank_compare.h"
#include "plixa_banks/bank_list.h"
#include "plixa_banks/banks_command_line.h"

namespace {

// Reads a command line given as words after the program's name.
bool read_words(std::vector<std::string> words, banks_command& command, std::string& error)
{
    // The words are taken by value, so data() gives writable characters that stay in place until
    // the call returns. Unlike main's argv, this one has no null pointer after the last word: the
    // reader must stop at the count, which includes the program's name.
    std::vector<char*> argv = {const_cast<char*>("plixa_banks")};
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    return read_command_line(static_cast<int>(argv.size()), argv.data(), command, error);
}

TEST(BanksCommandLine, ReadsEachCommandWithItsFilesAndOptions)
{
    // The rows also fix the defaults: plixa_memorybank when check or verify gets no file, and 5
    // seconds without --timeout. Banks given to show are padded to three digits and keep their
    // order and repeats, so 7, 150, 007 become 007, 150, 007. The first of --help and --version
    // wins over the command, even beside an unknown command or option, and leaves files empty;
    // after "--" the same word is a file name.
    const struct {
        std::vector<std::string> words;
        std::string_view command;
        std::vector<std::string> files;
        std::vector<std::string> banks;
        double timeout;
    } cases[] = {
        {{"check"}, "check", {"plixa_memorybank"}, {}, 5},
        {{"check", "a"}, "check", {"a"}, {}, 5},
        {{"show", "a", "7", "150", "007"}, "show", {"a"}, {"007", "150", "007"}, 5},
        {{"show", "--plain", "a", "7"}, "show", {"a"}, {"007"}, 5},
        {{"diff", "a", "b"}, "diff", {"a", "b"}, {}, 5},
        {{"verify"}, "verify", {"plixa_memorybank"}, {}, 5},
        {{"verify", "--timeout", "0.5", "a"}, "verify", {"a"}, {}, 0.5},
        {{"verify", "a", "--timeout=12"}, "verify", {"a"}, {}, 12},
        {{"check", "--", "-a"}, "check", {"-a"}, {}, 5},
        {{"--help"}, "--help", {}, {}, 5},
        {{"--version"}, "--version", {}, {}, 5},
        {{"check", "--help"}, "--help", {}, {}, 5},
        {{"--help", "check"}, "--help", {}, {}, 5},
        {{"diff", "a", "--version", "--help"}, "--version", {}, {}, 5},
        {{"show", "--version", "--unknown"}, "--version", {}, {}, 5},
        {{"copy", "--help"}, "--help", {}, {}, 5},
        {{"check", "--", "--help"}, "check", {"--help"}, {}, 5},
        {{"read", "--timeout", "2", "a"}, "read", {"a"}, {}, 2},
        {{"write", "a"}, "write", {"a"}, {}, 5},
        {{"write", "--no-verify", "--timeout=3", "a"}, "write", {"a"}, {}, 3},
    };
    for (const auto& c : cases) {
        banks_command command;
        std::string error;
        // An ASSERT, because the next line follows command.row, which a refused command line need
        // not have set.
        ASSERT_TRUE(read_words(c.words, command, error)) << c.words.front() << ": " << error;
        EXPECT_EQ(command.row->name, c.command) << c.words.front();
        EXPECT_EQ(command.files, c.files) << c.words.front();
        EXPECT_EQ(command.banks, c.banks) << c.words.front();
        EXPECT_EQ(command.timeout_seconds, c.timeout) << c.words.front();
        // The expected flag is taken from the case's own words instead of a column. That holds as
        // long as no case uses --no-verify or --plain as an option's value or after "--".
        const bool no_verify = std::find(c.words.begin(), c.words.end(), "--no-verify") != c.words.end();
        EXPECT_EQ(command.verify_after_write, !no_verify) << c.words.front();
        const bool plain = std::find(c.words.begin(), c.words.end(), "--plain") != c.words.end();
        EXPECT_EQ(command.plain, plain) << c.words.front();
    }
}

// --port is accepted on both sides of the command word, in both spellings. Its value is the next
// word whatever it looks like: in "--port --help read x" the port is named "--help" and no help is
// asked for. After "--" the word --port is a file, and without the option the port stays empty.
TEST(BanksCommandLine, TakesThePortBeforeOrAfterTheCommandWord)
{
    const struct {
        std::vector<std::string> words;
        std::string_view command;
        std::string port;
        std::vector<std::string> files;
    } cases[] = {
        {{"--port", "/dev/ttyUSB0", "read", "x"}, "read", "/dev/ttyUSB0", {"x"}},
        {{"--port=/dev/ttyUSB0", "write", "--no-verify", "x"}, "write", "/dev/ttyUSB0", {"x"}},
        {{"verify", "--port", "a b", "x"}, "verify", "a b", {"x"}},
        {{"read", "x", "--port=--odd"}, "read", "--odd", {"x"}},
        {{"--port", "--help", "read", "x"}, "read", "--help", {"x"}},
        {{"read", "--", "--port"}, "read", "", {"--port"}},
        {{"verify"}, "verify", "", {"plixa_memorybank"}},
    };
    for (const auto& c : cases) {
        banks_command command;
        std::string error;
        ASSERT_TRUE(read_words(c.words, command, error)) << c.words.front() << ": " << error;
        EXPECT_EQ(command.row->name, c.command) << c.words.front();
        EXPECT_EQ(command.port, c.port) << c.words.front();
        EXPECT_EQ(command.files, c.files) << c.words.front();
    }
}

// Each message is compared in full, since it is what the user sees.
TEST(BanksCommandLine, RefusesWhatItCannotFollow)
{
    // Some rows settle which of two readings wins. The word after --timeout is its value, so
    // "--timeout --help" is a bad number and not a call for help. A word with a leading '-' is an
    // option, so "show a -1" reports an option and not a bank. Before the command word --port is
    // read but --timeout is not, which makes it an unknown command. The timeout's bounds show in 0
    // and 3601 being refused, and "nan" is refused as well.
    const struct {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{}, "a command is needed: check, show, diff, verify, read or write"},
        {{"read"}, "read: one FILE is needed"},
        {{"write", "a", "b"}, "write: one FILE is needed"},
        {{"verify", "--no-verify"}, "verify: unknown option '--no-verify'"},
        {{"copy"}, "unknown command 'copy'"},
        {{"verify", "--timeout", "--help"},
         "--timeout takes a number of seconds above 0 and at most 3600, not '--help'"},
        {{"check", "a", "b"}, "check: wrong number of files"},
        {{"show"}, "show: wrong number of files"},
        {{"diff", "a"}, "diff: wrong number of files"},
        {{"verify", "a", "b"}, "verify: wrong number of files"},
        {{"show", "a", "1000"}, "show: a bank is a number of one to three digits, not '1000'"},
        {{"show", "a", "-1"}, "show: unknown option '-1'"},
        {{"check", "--timeout", "5"}, "check: unknown option '--timeout'"},
        {{"diff", "--plain", "a", "b"}, "diff: unknown option '--plain'"},
        {{"verify", "--timeout"}, "option --timeout needs a number of seconds"},
        {{"verify", "--timeout", "0"},
         "--timeout takes a number of seconds above 0 and at most 3600, not '0'"},
        {{"verify", "--timeout=5s"},
         "--timeout takes a number of seconds above 0 and at most 3600, not '5s'"},
        {{"verify", "--timeout", "nan"},
         "--timeout takes a number of seconds above 0 and at most 3600, not 'nan'"},
        {{"verify", "--timeout", "3601"},
         "--timeout takes a number of seconds above 0 and at most 3600, not '3601'"},
        {{"--port", "/dev/ttyUSB0"}, "a command is needed: check, show, diff, verify, read or write"},
        {{"read", "x", "--port"}, "option --port needs a DEVICE"},
        {{"--port=", "read", "x"}, "--port needs a DEVICE: its name cannot be empty"},
        {{"--port", "a", "read", "--port", "b", "x"}, "--port is given twice"},
        {{"--port", "a", "check"}, "check does not reach the device: --port is for verify, read and write"},
        {{"show", "--port=a", "x"}, "show does not reach the device: --port is for verify, read and write"},
        {{"diff", "x", "y", "--port", "a"},
         "diff does not reach the device: --port is for verify, read and write"},
        {{"--timeout", "3", "read", "x"}, "unknown command '--timeout'"},
    };
    for (const auto& c : cases) {
        banks_command command;
        std::string error;
        // After a refusal just the message is checked; nothing here says what the command then
        // holds.
        EXPECT_FALSE(read_words(c.words, command, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(BankList, ReadsNumbersAndRangesIntoAscendingBanksEachOnce)
{
    // Overlaps collapse: in "200,5,3-6,4" the range already covers 5 and 4, so the result is 3, 4,
    // 5, 6, 200. Leading zeros do not count, whatever the number of digits, and a range may start
    // and end at the same bank.
    const struct {
        std::string_view list;
        std::vector<int> banks;
    } cases[] = {
        {"42", {42}},
        {"1,200", {1, 200}},
        {"001-003,042,200", {1, 2, 3, 42, 200}},
        {"0042", {42}},
        {"7-7", {7}},
        {"200,5,3-6,4", {3, 4, 5, 6, 200}},
        {"198-200", {198, 199, 200}},
    };
    for (const auto& c : cases) {
        // Starts with a bank that no list names, to show that the reader replaces the vector's
        // content and does not append to it.
        std::vector<int> banks = {999};
        std::string error;
        EXPECT_TRUE(read_bank_list(c.list, banks, error)) << c.list << ": " << error;
        EXPECT_EQ(banks, c.banks) << c.list;
    }
    // The widest list there is: both ends of a range belong to it, so 1-200 gives 200 banks and
    // not 199.
    std::vector<int> every;
    std::string error;
    ASSERT_TRUE(read_bank_list("1-200", every, error));
    EXPECT_EQ(every.size(), 200u);
    EXPECT_EQ(every.front(), 1);
    EXPECT_EQ(every.back(), 200);
}

TEST(BankList, RefusesAnythingElseWithTheReason)
{
    // The messages show how an item is split. At "-3" the part before the hyphen is empty, so a
    // number is missing; "1-2-3" is cut at its first hyphen, and the rest, "2-3", is refused as a
    // whole. Blanks and signs are not skipped. A number is quoted as typed, hence "bank 000". The
    // one of twenty digits exceeds 64 bits and must still be reported as outside the range, not
    // wrap round to some valid bank.
    const struct {
        std::string_view list;
        std::string error;
    } cases[] = {
        {"", "a bank number is missing"},
        {"1,", "a bank number is missing"},
        {",1", "a bank number is missing"},
        {"1,,2", "a bank number is missing"},
        {"1-", "a bank number is missing"},
        {"-3", "a bank number is missing"},
        {" 1", "' 1' is not a bank number"},
        {"1 ,2", "'1 ' is not a bank number"},
        {"+3", "'+3' is not a bank number"},
        {"1-2-3", "'2-3' is not a bank number"},
        {"4x", "'4x' is not a bank number"},
        {"0", "bank 0 is outside 1 to 200"},
        {"000", "bank 000 is outside 1 to 200"},
        {"201", "bank 201 is outside 1 to 200"},
        {"1-201", "bank 201 is outside 1 to 200"},
        {"99999999999999999999", "bank 99999999999999999999 is outside 1 to 200"},
        {"10-1", "the range 10-1 runs backwards"},
    };
    for (const auto& c : cases) {
        std::vector<int> banks;
        std::string error;
        EXPECT_FALSE(read_bank_list(c.list, banks, error)) << "'" << c.list << "'";
        EXPECT_EQ(error, c.error) << "'" << c.list << "'";
    }
}

TEST(BanksCommandLine, EveryCommandTakesBanksBeforeOrAfterItsFiles)
{
    // chosen_banks holds what --banks names, as sorted numbers, and stays empty without the
    // option. Banks given to show as words are kept apart from it: in "show a 7 --banks=9-10" the
    // 7 does not join 9 and 10.
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> files;
        std::vector<int> chosen;
    } cases[] = {
        {{"check", "--banks", "2,1", "a"}, {"a"}, {1, 2}},
        {{"show", "a", "7", "--banks=9-10"}, {"a"}, {9, 10}},
        {{"diff", "a", "--banks", "042", "b"}, {"a", "b"}, {42}},
        {{"verify", "--banks", "200"}, {"plixa_memorybank"}, {200}},
        {{"read", "--timeout", "2", "--banks", "1-3", "a"}, {"a"}, {1, 2, 3}},
        {{"write", "--no-verify", "--banks=42", "a"}, {"a"}, {42}},
        {{"write", "a"}, {"a"}, {}},
        {{"check", "--", "--banks"}, {"--banks"}, {}},
    };
    for (const auto& c : cases) {
        banks_command command;
        std::string error;
        ASSERT_TRUE(read_words(c.words, command, error)) << c.words.front() << ": " << error;
        EXPECT_EQ(command.files, c.files) << c.words.front();
        EXPECT_EQ(command.chosen_banks, c.chosen) << c.words.front();
    }
    // The common start of the refusals that concern the list itself. After it come the list in
    // quotes and the same reason that read_bank_list gives, so a change to those reasons has to be
    // made in both tests.
    const std::string refusal =
        "--banks takes banks of 1 to 200 and ranges of them, such as 1-10,42,200, not ";
    // "--banks" as the last word has no value at all, while "--banks=" has an empty one that is
    // judged as a list; the two get different messages. "--banksx" must not pass for --banks by
    // its beginning.
    const struct {
        std::vector<std::string> words;
        std::string error;
    } refused[] = {
        {{"read", "a", "--banks"}, "option --banks needs a list of banks, such as 1-10,42,200"},
        {{"write", "--banks", "0", "a"}, refusal + "'0': bank 0 is outside 1 to 200"},
        {{"show", "--banks=", "a"}, refusal + "'': a bank number is missing"},
        {{"verify", "--banksx", "a"}, "verify: unknown option '--banksx'"},
    };
    for (const auto& c : refused) {
        banks_command command;
        std::string error;
        EXPECT_FALSE(read_words(c.words, command, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// The span is a view of the caller's characters and copies nothing, so the text must outlive it.
std::span<const unsigned char> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Records built over text that lives as long as the test.
struct record_text {
    // number needs at least three characters, because records_of reads its first three without
    // checking the length.
    std::string number, first, second, third;
};

// The records view the strings in texts, so the vector passed in has to be a named one that
// outlives them and is not changed meanwhile. A temporary would leave the lines dangling once the
// statement ends.
std::vector<bank_record> records_of(const std::vector<record_text>& texts)
{
    std::vector<bank_record> records;
    for (const record_text& text : texts) {
        bank_record record{};
        for (int digit = 0; digit < 3; ++digit) {
            record.number[digit] = static_cast<unsigned char>(text.number[digit]);
        }
        record.lines[0] = bytes_of(text.first);
        record.lines[1] = bytes_of(text.second);
        record.lines[2] = bytes_of(text.third);
        records.push_back(record);
    }
    return records;
}

std::string number_of(const bank_difference& difference)
{
    return {difference.number.begin(), difference.number.end()};
}

TEST(BankCompare, NamesEachBankThatDiffersInTheOrderOfTheNumbers)
{
    // The files list their banks in different orders, so comparing position by position would
    // fail. 150 differs only in its first mark and counts as equal. 002 differs in its third line,
    // M against N. 003 is in the first file alone and 999 in the second. 004 stands twice in the
    // first file: its last record, C and D, equals the second file's, whereas its earlier one, A
    // and B, would have made a difference.
    const std::vector<record_text> first_text = {{"150", "@BCDEFGHIJK", "X", "Y"},
                                                 {"002", "ABCDEFGHIJK", "L", "M"},
                                                 {"003", "ABCDEFGHIJK", "A", "B"},
                                                 {"004", "ABCDEFGHIJK", "A", "B"},
                                                 {"004", "ABCDEFGHIJK", "C", "D"}};
    const std::vector<record_text> second_text = {{"002", "ABCDEFGHIJK", "L", "N"},
                                                  {"150", "*BCDEFGHIJK", "X", "Y"},
                                                  {"004", "ABCDEFGHIJK", "C", "D"},
                                                  {"999", "ABCDEFGHIJK", "A", "B"}};
    const std::vector<bank_record> first = records_of(first_text);
    const std::vector<bank_record> second = records_of(second_text);
    const std::vector<bank_difference> differences = compare_banks(first, second);
    // An ASSERT, since the checks below index three elements.
    ASSERT_EQ(differences.size(), 3u) << "150 differs only in '@' against '*'; 004's last record counts";
    EXPECT_EQ(number_of(differences[0]), "002");
    EXPECT_EQ(differences[0].kind, difference_kind::lines_differ);
    EXPECT_EQ(number_of(differences[1]), "003");
    EXPECT_EQ(differences[1].kind, difference_kind::only_in_first);
    EXPECT_EQ(number_of(differences[2]), "999");
    EXPECT_EQ(differences[2].kind, difference_kind::only_in_second);
    // Comparing the list with itself includes the doubled 004, which must not count as differing
    // from itself.
    EXPECT_TRUE(compare_banks(first, first).empty());
}

} // namespace
