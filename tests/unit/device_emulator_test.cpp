// The emulated device's model: its default banks, its answers and faults.
#include <string>

#include <gtest/gtest.h>

#include "emulator/device_emulator.h"

namespace {

// Checks the shape of the default banks rather than their text, so the texts may change within
// these limits.
TEST(DeviceEmulator, DefaultBanksLookLikeARealDevice)
{
    device_emulator device;
    fill_default_banks(device);
    int empty_lines = 0;
    for (const emulated_bank& bank : device.banks) {
        EXPECT_EQ(bank.lines[0].size(), 11u);
        EXPECT_EQ(bank.lines[0][0], '@');
        // The second line must hold no blank, since the bank file puts a blank between the lines
        // of a record.
        EXPECT_EQ(bank.lines[1].find(' '), std::string::npos);
        for (const std::string& text : bank.lines) {
            EXPECT_EQ(text.find('\n'), std::string::npos);
            // A stored line holds '@' where the device was sent '*', so no asterisk may be left in
            // the defaults.
            EXPECT_EQ(text.find('*'), std::string::npos);
            empty_lines += text.empty() ? 1 : 0;
        }
    }
    // At least one empty line is required, so that the defaults also exercise empty answers.
    EXPECT_GT(empty_lines, 0);
    EXPECT_LE(bank_file_text(device).size(), 8192u) << "a complete download fits an upload";
    EXPECT_NE(device.banks[0].lines[2].find(' '), std::string::npos);
}

TEST(DeviceEmulator, AnswersEachQueryForTheSelectedBankWithOneLine)
{
    device_emulator device;
    // Banks are indexed from 0, so index 9 is bank 010.
    device.banks[9].lines = {"@0123456789", "TWO", "THREE 3"};
    emulator_receive(device, "*KRB010\r?BF\r?RSF\r?RSM\rXX\r");
    // The first command selects the bank without an answer of its own; each query then gives one
    // stored line with a line feed, and XX gives the ready line.
    EXPECT_EQ(device.output, "@0123456789\nTWO\nTHREE 3\nPLIXA READY\n");
    EXPECT_EQ(device.received, "*KRB010\r?BF\r?RSF\r?RSM\rXX\r");
}

TEST(DeviceEmulator, ABankCountsAsReadOnceItsThreeReplyLinesHaveLeft)
{
    device_emulator device;
    device.banks[0].lines = {"@0123456789", "TWO", "THREE 3"};
    // Banks 001 and 003 are asked all three queries and bank 002 just one, so two banks can count
    // as read.
    emulator_receive(device, "*KRB001\r?BF\r?RSF\r?RSM\r*KRB002\r?RSM\r*KRB003\r?BF\r?RSF\r?RSM\r");
    const std::size_t first_bank = std::string("@0123456789\nTWO\nTHREE 3\n").size();
    // Answers wait in output until emulator_take_output removes them, and the count follows that
    // removal, not the query.
    EXPECT_EQ(device.banks_read, 0) << "nothing has left yet";
    // Taking all but one byte leaves the final line feed queued, which puts the change of the
    // count on exactly that byte.
    emulator_take_output(device, first_bank - 1);
    EXPECT_EQ(device.banks_read, 0) << "the last LF of the bank is still to go";
    emulator_take_output(device, 1);
    EXPECT_EQ(device.banks_read, 1);
    emulator_take_output(device, device.output.size());
    EXPECT_EQ(device.banks_read, 2) << "bank 002 was asked one query only";
    EXPECT_EQ(device.output, "");

    device_emulator silent;
    silent.faults.silent = true;
    emulator_receive(silent, "*KRB001\r?BF\r?RSF\r?RSM\r");
    // There is no output to take, so the call takes 0 bytes and must still not count the bank.
    emulator_take_output(silent, 0);
    EXPECT_EQ(silent.banks_read, 0) << "a silent device sends no bank";
}

TEST(DeviceEmulator, FaultsChangeTheAnswers)
{
    device_emulator crlf;
    crlf.faults.crlf = true;
    // The empty middle line shows that an empty answer still gets its line end, here a carriage
    // return and a line feed.
    crlf.banks[0].lines = {"A", "", "C"};
    emulator_receive(crlf, "*KRB001\r?BF\r?RSF\r?RSM\r");
    EXPECT_EQ(crlf.output, "A\r\n\r\nC\r\n");

    device_emulator extra;
    // Replies are counted from 1: the value 2 puts the extra line feed after "B\n", giving an
    // empty line before "C".
    extra.faults.extra_line_feed_after_reply = 2;
    extra.banks[0].lines = {"A", "B", "C"};
    emulator_receive(extra, "*KRB001\r?BF\r?RSF\r?RSM\r");
    EXPECT_EQ(extra.output, "A\nB\n\nC\n");

    device_emulator silent;
    silent.faults.silent = true;
    // Silence covers the link test as well as the bank queries.
    emulator_receive(silent, "XX\r*KRB001\r?BF\r");
    EXPECT_EQ(silent.output, "");
}

TEST(DeviceEmulator, BankWriteStoresTheLastThreeSettingLines)
{
    device_emulator device;
    // A line that begins with '*' but is no known command is a setting line, and its asterisks are
    // stored as '@', also in the middle of a line.
    emulator_receive(device, "*BF001Q0000\rRSF-1\rRSM *LEVEL 2\r*KWB007\r");
    // The bank written is named by the closing command: 007 is index 6. The 001 inside the first
    // line has no say in it.
    EXPECT_EQ(device.banks[6].lines[0], "@BF001Q0000");
    EXPECT_EQ(device.banks[6].lines[1], "RSF-1");
    EXPECT_EQ(device.banks[6].lines[2], "RSM @LEVEL 2");
    EXPECT_EQ(device.banks_written, 1);
}

TEST(DeviceEmulator, ABankWriteWithNoSuchBankOrTooFewLinesIsAnsweredAndCountedAsRefused)
{
    const struct {
        const char* what;
        // The bytes are sent as they stand; the answer is the refusal without its "NOT WRITTEN: "
        // prefix, because first_refusal holds it in that form.
        std::string bytes;
        std::string answer;
    } cases[] = {
        {"a number past 200", "A\rB\rC\r*KWB201\r", "bank 201: no such bank; the banks are 001 to 200"},
        {"bank 000", "A\rB\rC\r*KWB000\r", "bank 000: no such bank; the banks are 001 to 200"},
        {"a number that is not digits, a byte escaped", "A\rB\rC\r*KWB0\n1\r",
         "bank 0\\x0A1: no such bank; the banks are 001 to 200"},
        {"two digits", "A\rB\rC\r*KWB01\r", "bank 01: no such bank; the banks are 001 to 200"},
        {"four digits", "A\rB\rC\r*KWB0011\r", "bank 0011: no such bank; the banks are 001 to 200"},
        {"two setting lines", "A\rB\r*KWB007\r", "bank 007: 2 setting lines before it, not 3"},
        {"none at all", "*KWB007\r", "bank 007: 0 setting lines before it, not 3"},
    };
    for (const auto& c : cases) {
        device_emulator device;
        fill_default_banks(device);
        // A full copy taken before the write, so that a change to any bank shows, not just to the
        // one named.
        const device_emulator before = device;
        // The memory takes anything: the device itself refuses these.
        emulator_receive(device, c.bytes);
        EXPECT_EQ(device.output, "NOT WRITTEN: " + c.answer + "\n") << c.what;
        EXPECT_EQ(device.banks, before.banks) << c.what;
        EXPECT_EQ(device.banks_written, 0) << c.what;
        // A refusal is counted apart from the banks written, which stay at 0.
        EXPECT_EQ(device.bank_writes_refused, 1) << c.what;
        EXPECT_EQ(device.first_refusal, c.answer) << c.what;

        // The lines before a refused write are gone: the next write needs three of its own.
        emulator_receive(device, "X\r*KWB001\rD\rE\rF\r*KWB001\r");
        // The single line X is too few for the first write, which makes the second refusal. D, E
        // and F then suffice for bank 001, so X was dropped as well.
        EXPECT_EQ(device.bank_writes_refused, 2) << c.what;
        EXPECT_EQ(device.banks[0].lines, (std::array<std::string, 3>{"D", "E", "F"})) << c.what;
        EXPECT_EQ(device.banks_written, 1) << c.what;
    }
}

TEST(DeviceEmulator, ABankWriteTheMemoryRefusesIsAnsweredAndLeavesTheBank)
{
    device_emulator device;
    device.banks[6].lines = {"@BF007Q0000", "OLD", "KEPT"};
    device.refuse_bank_write = [](const device_emulator&, int index, const emulated_bank& bank) {
        return index == 6 && bank.lines[1] == "A B" ? std::string("line 2 holds a blank") : std::string();
    };
    // Two writes in one go: the first is refused by the hook and the second is accepted, which
    // shows that a refusal does not stop later commands.
    emulator_receive(device, "*BF007Q0001\rA B\rNEW\r*KWB007\r*BF008Q0001\rB\rNEW\r*KWB008\r");
    EXPECT_EQ(device.banks[6].lines, (std::array<std::string, 3>{"@BF007Q0000", "OLD", "KEPT"}));
    EXPECT_EQ(device.banks[7].lines, (std::array<std::string, 3>{"@BF008Q0001", "B", "NEW"}));
    // The accepted write gives no answer, so the refusal is the whole output.
    EXPECT_EQ(device.output, "NOT WRITTEN: bank 007: line 2 holds a blank\n");
    EXPECT_EQ(device.banks_written, 1);
    EXPECT_EQ(device.bank_writes_refused, 1);
    // The bank's number is put before the hook's own reason.
    EXPECT_EQ(device.first_refusal, "bank 007: line 2 holds a blank");
}

TEST(DeviceEmulator, BankFileTextHoldsOneRecordPerBankInOrder)
{
    device_emulator device;
    device.banks[0].lines = {"@0123456789", "", "A B"};
    const std::string text = bank_file_text(device);
    // A record is the number, the three lines with a blank before each, and a line feed. An empty
    // second line therefore leaves two blanks in a row, and an empty bank gives "002" with three
    // blanks.
    EXPECT_TRUE(text.starts_with("001 @0123456789  A B\n002   \n"));
    EXPECT_TRUE(text.ends_with("\n200   \n"));
    // An empty record is 3 digits, 3 blanks and a line feed, 7 bytes; 200 of them make 1400. The
    // filled lines of bank 001 add 11 + 0 + 3 = 14.
    EXPECT_EQ(text.size(), 1400u + 14u);
}

TEST(DeviceEmulator, BankNumbersReadOnlyFromThreeDigitsInRange)
{
    // The text counts from 1 and the index from 0, so 001 gives 0 and 200 gives 199; -1 stands for
    // no such bank.
    EXPECT_EQ(bank_index_from_text("001"), 0);
    EXPECT_EQ(bank_index_from_text("200"), 199);
    EXPECT_EQ(bank_index_from_text("000"), -1);
    EXPECT_EQ(bank_index_from_text("201"), -1);
    EXPECT_EQ(bank_index_from_text("0*1"), -1);
    EXPECT_EQ(bank_index_from_text("01"), -1);
    EXPECT_EQ(bank_number_text(0), "001");
    EXPECT_EQ(bank_number_text(199), "200");
}

} // namespace
