// plixa_load's upload of the memory bank file into the device, end to end.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_model.h"
#include "device_path.h"
#include "e2e_session.h"
#include "plixa_load_screens.h"

namespace {

const std::string bank_file = "plixa_memorybank";
const std::string completion = "\n\nUpload Complete\n\nEnd Program Called\n\n";
const std::string device = serial_device_path;

// One bank record with lines free of '@', blanks in line 2 and LFs in line 3,
// so that it goes out exactly as it stands in the file.
struct plain_record {
    std::string number, first, second, third;
};

std::string file_of(const std::vector<plain_record>& records)
{
    std::string text;
    for (const plain_record& r : records) {
        text += r.number + " " + r.first + " " + r.second + " " + r.third + "\n";
    }
    return text;
}

// The device receives three setting lines and the bank write command.
std::string wire_of(const std::vector<plain_record>& records)
{
    std::string bytes;
    for (const plain_record& r : records) {
        bytes += r.first + "\r" + r.second + "\r" + r.third + "\r*KWB" + r.number + "\r";
    }
    return bytes;
}

// The screen shows each record on a line of its own, the line feed first.
std::string screen_of(const std::vector<plain_record>& records)
{
    std::string text;
    for (const plain_record& r : records) {
        text += "\n" + r.number + " " + r.first + " " + r.second + " " + r.third;
    }
    return text;
}

// count records numbered from 001 on whose file is exactly size bytes long;
// the third lines take up the length beyond the smallest records.
std::vector<plain_record> records_filling(int count, std::size_t size)
{
    std::vector<plain_record> records;
    const std::size_t smallest = 22 * static_cast<std::size_t>(count);
    const std::size_t spare = size - smallest;
    for (int i = 0; i < count; ++i) {
        char first[16];
        std::snprintf(first, sizeof first, "FIRST%06d", i);
        char number[8];
        std::snprintf(number, sizeof number, "%03d", (i + 1) % 1000);
        std::size_t third = spare / static_cast<std::size_t>(count);
        if (i == count - 1) {
            third += spare % static_cast<std::size_t>(count);
        }
        std::string filler(third, 'x');
        for (std::size_t j = 3; j < filler.size(); j += 4) {
            filler[j] = ' ';
        }
        records.push_back({number, first, "S" + std::string(number), filler});
    }
    return records;
}

// Puts the memory bank file in place, presses U and returns the exit status.
int upload(program_session& session, const std::string& file)
{
    session.write_file(bank_file, file);
    session.type("U");
    return session.wait_for_exit();
}

TEST(LoadUpload, SendsAndShowsARecordByteForByte)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{.traced = true});
    ASSERT_TRUE(at_menu(session));
    const std::string file = "001 ABCDEFGHIJK LM NOP\n";
    ASSERT_EQ(file.size(), 23u);
    ASSERT_EQ(upload(session, file), 0);

    const std::string wire = "ABCDEFGHIJK\rLM\rNOP\r*KWB001\r";
    EXPECT_EQ(wire.size(), 27u);
    EXPECT_EQ(hex(session.device.received), hex(wire));
    const std::string shown = "\n001 ABCDEFGHIJK LM NOP";
    EXPECT_EQ(shown.size(), 23u);
    EXPECT_EQ(session.screen, menu + shown + completion);
    EXPECT_EQ(session.file(bank_file), file) << "the upload never changes the file";

    EXPECT_TRUE(sent_one_byte_a_call(session, wire));
    EXPECT_EQ(session.device.banks[0].lines, (std::array<std::string, 3>{"ABCDEFGHIJK", "LM", "NOP"}));
    EXPECT_EQ(session.errors, "");
}

TEST(LoadUpload, TakesEachRecordByTheFileRules)
{
    const struct {
        const char* what;
        std::string file;
        std::string wire;
        std::string shown;
    } cases[] = {
        {"'@' anywhere goes out as '*'", "0@1 @BCD@FGHIJ@ L@ @OP\n", "*BCD*FGHIJ*\rL*\r*OP\r*KWB0*1\r",
         "\n0*1 *BCD*FGHIJ* L* *OP"},
        {"blanks inside lines 1 and 3 are data", "003 A B C D E F LM N O P\n",
         "A B C D E F\rLM\rN O P\r*KWB003\r", "\n003 A B C D E F LM N O P"},
        {"an empty line 2 is CR alone", "004 ABCDEFGHIJK  NOP\n", "ABCDEFGHIJK\r\rNOP\r*KWB004\r",
         "\n004 ABCDEFGHIJK  NOP"},
        {"an empty line 3 is CR alone", "005 ABCDEFGHIJK LM \n", "ABCDEFGHIJK\rLM\r\r*KWB005\r",
         "\n005 ABCDEFGHIJK LM "},
        {"records out of order and above 200, each with its own number",
         "150 ABCDEFGHIJK A B\n007 BCDEFGHIJKL C D\n999 CDEFGHIJKLM E F\n",
         "ABCDEFGHIJK\rA\rB\r*KWB150\rBCDEFGHIJKL\rC\rD\r*KWB007\rCDEFGHIJKLM\rE\rF\r*KWB999\r",
         "\n150 ABCDEFGHIJK A B\n007 BCDEFGHIJKL C D\n999 CDEFGHIJKLM E F"},
        {"the record number is sent as it stands, an LF in it included", "0\n9 ABCDEFGHIJK LM NOP\n",
         "ABCDEFGHIJK\rLM\rNOP\r*KWB0\n9\r", "\n0\n9 ABCDEFGHIJK LM NOP"},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        EXPECT_EQ(upload(session, c.file), 0) << c.what;
        EXPECT_EQ(hex(session.device.received), hex(c.wire)) << c.what;
        EXPECT_EQ(session.screen, menu + c.shown + completion) << c.what;
    }
}

TEST(LoadUpload, AnEmptyFileSendsNothingAndCompletes)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    EXPECT_EQ(upload(session, ""), 0);
    EXPECT_EQ(session.device.received, "");
    EXPECT_EQ(session.screen, menu + completion);
}

TEST(LoadUpload, SendsEveryRecordOfAFullImageOrOfMoreThan200Banks)
{
    const struct {
        const char* what;
        std::vector<plain_record> records;
    } cases[] = {
        {"200 records filling the image to its last byte", records_filling(200, 8192)},
        {"250 records, numbers 201 to 250 included", records_filling(250, std::size_t{250} * 30)},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        const std::string file = file_of(c.records);
        EXPECT_EQ(upload(session, file), 0) << c.what;
        EXPECT_EQ(session.device.received, wire_of(c.records)) << c.what;
        EXPECT_EQ(session.screen, menu + screen_of(c.records) + completion) << c.what;
        EXPECT_EQ(session.device.banks_written, 200) << c.what << ": each of the device's banks was written";
        EXPECT_EQ(session.device.banks[199].lines[2], c.records[199].third) << c.what;
    }
}

TEST(LoadUpload, RefusesAFileItCannotSendWhole)
{
    const std::string whole = "001 ABCDEFGHIJK LM NOP\n";
    const std::string whole_wire = "ABCDEFGHIJK\rLM\rNOP\r*KWB001\r";
    const std::string whole_shown = "\n001 ABCDEFGHIJK LM NOP";
    device_emulator long_lines;
    fill_default_banks(long_lines);
    for (emulated_bank& bank : long_lines.banks) {
        bank.lines[2] += " WITH A LONGER TAIL";
    }
    enum { no_file, directory, contents };
    const struct {
        const char* what;
        int kind;
        std::string file;
        std::string failure;
        std::string wire;
        std::string shown;
    } cases[] = {
        {"no file", no_file, "", "can't open file", "", ""},
        {"a directory in the file's place", directory, "", "can't read file", "", ""},
        {"one byte more than the image holds", contents, file_of(records_filling(200, 8193)),
         "file too large", "", ""},
        {"a complete download of long lines", contents, bank_file_text(long_lines), "file too large", "", ""},
        {"a single record cut in its number", contents, "00", "incomplete record", "", ""},
        {"a single record cut in line 1", contents, "001 ABCDE", "incomplete record", "", ""},
        {"a record cut before the blank behind line 2", contents, whole + "002 ABCDEFGHIJK LM",
         "incomplete record", whole_wire, whole_shown},
        {"a last record without its LF", contents, whole + "002 ABCDEFGHIJK LM NOP", "incomplete record",
         whole_wire, whole_shown},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        if (c.kind == directory) {
            std::filesystem::create_directory(session.directory + "/" + bank_file);
        }
        if (c.kind == contents) {
            session.write_file(bank_file, c.file);
        }
        session.type("U");
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        EXPECT_EQ(hex(session.device.received), hex(c.wire)) << c.what;
        EXPECT_EQ(session.screen, menu + c.shown + "\nERROR: " + c.failure + ": plixa_memorybank \n")
            << c.what;
        if (c.kind == contents) {
            EXPECT_EQ(session.file(bank_file), c.file) << c.what;
        }
    }
}

TEST(LoadUpload, StopsAtARecordThatBreaksTheLayoutBeforeAnyOfItIsSent)
{
    // Each file: a good record, then a bad one, then another good one. The
    // bad record's lines would reach the device cut in other places than the
    // download stored them, or as further device commands.
    const std::string good = "001 ABCDEFGHIJK LM NOP\n";
    const std::string good_wire = "ABCDEFGHIJK\rLM\rNOP\r*KWB001\r";
    const std::string good_shown = "\n001 ABCDEFGHIJK LM NOP";
    const struct {
        const char* what;
        std::string bad;
        int line;
    } cases[] = {
        {"CR LF line ends, as a device that sends them leaves", "002 @BF001Q0000\r SIN-100\r L0 G0\r\n", 2},
        {"a CR inside line 2 that would end the command early", "002 ABCDEFGHIJK L\r*KWB150 NOP\n", 2},
        {"a CR in line 1", "002 ABCDE\rGHIJK LM NOP\n", 2},
        {"a CR in line 3", "002 ABCDEFGHIJK LM NO\rP\n", 2},
        {"an LF in line 1", "002 ABCDE\nGHIJK LM NOP\n", 2},
        {"a line 1 of 10 bytes", "002 ABCDEFGHIJ LM NOP\n", 2},
        {"a line 1 of 12 bytes", "002 ABCDEFGHIJKL LM NOP\n", 2},
        {"no blank after the number", "002xABCDEFGHIJK LM NOP\n", 2},
        {"an '@' in place of the blank after line 1", "002 ABCDEFGHIJK@LM NOP\n", 2},
        {"no blank after line 2", "002 ABCDEFGHIJK LM\n", 2},
        {"the line counted after a number holding an LF", "0\n2 ABCDEFGHIJK LM NOP\n003 ABCDEFGHIJ LM NOP\n",
         4},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        const std::string file = good + c.bad + good;
        session.write_file(bank_file, file);
        session.type("U");
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        const bool numbered_with_lf = c.line == 4;
        const std::string wire =
            good_wire + (numbered_with_lf ? std::string("ABCDEFGHIJK\rLM\rNOP\r*KWB0\n2\r") : "");
        const std::string shown =
            good_shown + (numbered_with_lf ? std::string("\n0\n2 ABCDEFGHIJK LM NOP") : "");
        EXPECT_EQ(hex(session.device.received), hex(wire)) << c.what;
        EXPECT_EQ(session.screen, menu + shown + "\nERROR: malformed record on line " +
                                      std::to_string(c.line) + ": plixa_memorybank \n")
            << c.what;
        EXPECT_EQ(session.device.banks_written, 1) << c.what << ": only the first record went in";
        EXPECT_EQ(session.file(bank_file), file) << c.what;
    }
}

TEST(LoadUpload, AFailedWriteEndsTheUploadWithoutCompletion)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.write_file(bank_file, "001 ABCDEFGHIJK LM NOP\n002 ABCDEFGHIJK LM NOP\n");
    session.pause_program();
    session.hang_up();
    session.type("U");
    session.serve_for(0.1);
    session.resume_program();
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.screen, menu + "\n001 " + "\nERROR: can't write: " + device + " \n");
}

TEST(LoadUpload, KeysTypedDuringTheUploadAreNotRead)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    const std::vector<plain_record> records = records_filling(200, 8000);
    session.write_file(bank_file, file_of(records));
    session.pause_program();
    session.type("UT\tT");
    session.serve_for(0.1);
    session.resume_program();
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.device.received, wire_of(records)) << "no link test went out";
    EXPECT_EQ(session.screen, menu + screen_of(records) + completion);
}

TEST(LoadUpload, CarriesTheBanksBackFromTheFileTheirDownloadWrote)
{
    program_session download;
    START_OR_SKIP(download, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(download));
    fill_default_banks(download.device);
    const device_emulator original = download.device;
    download.type("D");
    ASSERT_EQ(download.wait_for_exit(), 0) << download.screen;
    const std::string file = download.file("plixa_memorybank");
    ASSERT_EQ(file, bank_file_text(original));
    ASSERT_NE(file.find('@'), std::string::npos) << "the banks hold '@', which the upload sends as '*'";

    program_session upload;
    START_OR_SKIP(upload, "plixa_load", program_start{.working_directory = download.directory});
    ASSERT_TRUE(at_menu(upload));
    for (emulated_bank& bank : upload.device.banks) {
        bank.lines = {"CHANGED0000", "CHANGED", "CHANGED 2"};
    }
    upload.type("U");
    ASSERT_EQ(upload.wait_for_exit(), 0) << upload.screen;
    EXPECT_TRUE(upload.screen.ends_with(completion));
    EXPECT_EQ(upload.device.banks_written, emulated_bank_count);
    for (int i = 0; i < emulated_bank_count; ++i) {
        EXPECT_EQ(upload.device.banks[i].lines, original.banks[i].lines) << "bank " << bank_number_text(i);
    }
    EXPECT_EQ(upload.file("plixa_memorybank"), file) << "the upload never changes the file";
}

} // namespace
