// The capture of the device's reply lines into bank records.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bank_file/bank_capture.h"
#include "bank_file/memory_bank_file.h"
#include "protocol/device_protocol.h"

namespace {

// Where the records go: a string, which may refuse bytes once it holds
// room_for of them.
struct string_output {
    std::string bytes;
    // The default npos is a size the string never reaches, so nothing is refused unless a test
    // sets a smaller limit.
    std::size_t room_for = std::string::npos;
};

// Has the signature capture_output asks for, so the context comes back as a bare pointer and must
// point to a string_output. A refused byte leaves the string as it was.
bool put_into_string(void* context, unsigned char byte)
{
    string_output& output = *static_cast<string_output*>(context);
    // Equality is enough, because the string grows by one byte a call and so cannot step over the
    // limit.
    if (output.bytes.size() == output.room_for) {
        return false;
    }
    output.bytes += static_cast<char>(byte);
    return true;
}

struct captured {
    std::string file;
    std::size_t bytes_taken = 0; // device bytes taken up to and with the one that finished
    bool finished = false;
    std::string places; // for each byte taken, where the capture said it went
    // Starts true so that a run given no bytes does not count as a failed store.
    bool stored = true;
    bool restorable = false;
    int records_completed = 0;
};

// A byte's place as one character: the digit of the reply line it belongs
// to, or for the LF that ends line 1, 2 or 3 the letter a, b or c.
char place_of(const capture_step& step)
{
    return static_cast<char>((step.line_ended ? 'a' : '1') + step.reply_line - 1);
}

// Feeds the device's bytes to a fresh capture, of the banks given (all when
// none are), until it finishes or fails.
captured capture(const std::string& device_bytes, std::size_t room_for = std::string::npos,
                 std::span<const int> banks = {})
{
    bank_capture state;
    state.banks = banks;
    string_output output{.bytes = "", .room_for = room_for};
    const capture_output sink{&output, put_into_string};
    captured result;
    for (char byte : device_bytes) {
        // Counted before the byte is handed over, so the byte that finishes the capture, or that
        // the output refuses, is included.
        ++result.bytes_taken;
        capture_step step;
        result.stored = capture_reply_byte(state, sink, static_cast<unsigned char>(byte), step);
        result.finished = step.finished;
        result.places += place_of(step);
        // Leaving here keeps bytes that follow the last record out of the capture, which is what
        // the tests with trailing bytes rely on.
        if (!result.stored || result.finished) {
            break;
        }
    }
    result.file = output.bytes;
    result.restorable = capture_restorable(state.restorable);
    result.records_completed = state.records_completed;
    return result;
}

// The device's three reply lines for every bank, the same for each.
std::string replies_for_all_banks(const std::string& three_lines)
{
    std::string replies;
    for (int bank = first_bank; bank <= last_bank; ++bank) {
        replies += three_lines;
    }
    return replies;
}

TEST(BankCapture, WritesEachBanksThreeReplyLinesAsOneNumberedRecord)
{
    const std::string replies = replies_for_all_banks("ABCDEFGHIJK\nLM\nNOP QR\n");
    const captured result = capture(replies + "late bytes\n");
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.bytes_taken, replies.size()) << "the LF of record 200 ends the capture";
    EXPECT_EQ(result.records_completed, bank_count);
    std::string expected;
    for (int bank = first_bank; bank <= last_bank; ++bank) {
        expected += three_digit_text(bank) + " ABCDEFGHIJK LM NOP QR\n";
    }
    EXPECT_EQ(result.file, expected);
    EXPECT_TRUE(result.restorable);
}

TEST(BankCapture, NumbersEachRecordOfChosenBanksWithItsOwnBankAndEndsAfterTheLast)
{
    // The jumps from 3 to 42 and from 42 to 200 tell a record numbered from the list apart from
    // one numbered by counting.
    const std::vector<int> banks = {1, 2, 3, 42, 200};
    std::string replies;
    for (std::size_t answer = 0; answer < banks.size(); ++answer) {
        replies += "ABCDEFGHIJ" + std::to_string(answer) + "\nLM\nNOP\n";
    }
    const captured result = capture(replies + "late bytes\n", std::string::npos, banks);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.bytes_taken, replies.size()) << "the LF of bank 200's record ends the capture";
    EXPECT_EQ(result.records_completed, 5);
    EXPECT_EQ(result.file, "001 ABCDEFGHIJ0 LM NOP\n"
                           "002 ABCDEFGHIJ1 LM NOP\n"
                           "003 ABCDEFGHIJ2 LM NOP\n"
                           "042 ABCDEFGHIJ3 LM NOP\n"
                           "200 ABCDEFGHIJ4 LM NOP\n");
    EXPECT_TRUE(result.restorable);
    const std::vector<int> one = {150};
    // With one bank the third LF already ends the capture, so "more" never reaches the file.
    EXPECT_EQ(capture("ABCDEFGHIJK\nL\nN\nmore", std::string::npos, one).file, "150 ABCDEFGHIJK L N\n");
}

TEST(BankCapture, KeepsEveryByteButLfAndTellsWhetherTheUploadWouldSendItBack)
{
    const struct {
        const char* what;
        std::string three_lines;
        std::string first_record; // as the file holds it
        bool restorable;
    } cases[] = {
        {"a CR ending each line", "ABCDEFGHIJK\r\nLM\r\nNOP\r\n", "001 ABCDEFGHIJK\r LM\r NOP\r\n", false},
        {"a line 1 of ten bytes", "ABCDEFGHIJ\nLM\nNOP\n", "001 ABCDEFGHIJ LM NOP\n", false},
        {"a blank in line 2", "ABCDEFGHIJK\nL M\nNOP\n", "001 ABCDEFGHIJK L M NOP\n", false},
        {"empty lines 2 and 3", "ABCDEFGHIJK\n\n\n", "001 ABCDEFGHIJK  \n", true},
        {"bytes of every value", std::string("\x01\x7F\xFF ", 4) + "\"\\\t@ABC\nLM\nNOP\n",
         std::string("001 \x01\x7F\xFF ", 8) + "\"\\\t@ABC LM NOP\n", true},
    };
    for (const auto& c : cases) {
        const captured result = capture(replies_for_all_banks(c.three_lines));
        EXPECT_TRUE(result.finished) << c.what;
        // Comparing the first record is enough here, as every bank gets the same reply.
        EXPECT_EQ(result.file.substr(0, c.first_record.size()), c.first_record) << c.what;
        EXPECT_EQ(result.restorable, c.restorable) << c.what;
    }
}

TEST(BankCapture, TellsTheReplyLineOfEachByteAndTheLfThatEndsIt)
{
    const struct {
        const char* what;
        std::string device_bytes;
        std::string places;
    } cases[] = {
        {"three lines, then the next record", "AB\nC D\nE\nF", "11a222b3c1"},
        {"empty lines 2 and 3", "AB\n\n\nC\n", "11abc1a"},
        {"an empty line 1", "\nA\n", "a2b"},
        {"a CR before each LF", "A\r\nB\r\n", "11a22b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture(c.device_bytes).places, c.places) << c.what;
    }
    const captured all = capture(replies_for_all_banks("A\nB\nC\n"));
    EXPECT_TRUE(all.finished);
    // Each record here is six bytes, so the last six places are those of the final record.
    EXPECT_EQ(all.places.substr(all.places.size() - 6), "1a2b3c") << "record 200 keeps its lines too";
}

TEST(BankCapture, AFileLargerThanTheUploadTakesIsNotRestorable)
{
    const captured result = capture(replies_for_all_banks("ABCDEFGHIJK\nLM\n" + std::string(30, 'x') + "\n"));
    EXPECT_TRUE(result.finished);
    // Guards the test itself: if the limit grew past this file, the check below would no longer be
    // about size.
    EXPECT_GT(result.file.size(), upload_image_size);
    EXPECT_FALSE(result.restorable);
}

TEST(BankCapture, StopsAtTheFirstByteTheOutputCannotStore)
{
    for (const std::size_t room : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{10}}) {
        const captured result = capture(replies_for_all_banks("ABCDEFGHIJK\nLM\nNOP\n"), room);
        EXPECT_FALSE(result.stored) << room;
        EXPECT_FALSE(result.finished) << room;
        EXPECT_EQ(result.file, std::string("001 ABCDEFGHIJK").substr(0, room)) << room;
    }
}

} // namespace
