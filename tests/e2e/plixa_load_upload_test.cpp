// plixa_load's upload of the memory bank file into the device, end to end.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e/upload_cases.h"
#include "emulator/device_emulator.h"
#include "harness/plixa_load_screens.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

// Uploads a memory bank file through plixa_load and judges each run by its exit status, the exact
// bytes on the wire, the screen and, in several tests, the unchanged file. U ends the program
// whether the upload succeeds or fails, so each case in a table needs a session of its own.
// Success gives status 0 and the completion text; a refusal, a malformed record or a failed write
// gives status 1 and an ERROR line in its place. The last test feeds a downloaded file back in and
// compares the banks.
const std::string bank_file = "plixa_memorybank";
// The first line feed ends the line of the last record, which is shown without one.
const std::string completion = "\n\nUpload Complete\n\nEnd Program Called\n\n";
const std::string device = serial_device_path;

// Puts the memory bank file in place, presses U and returns the exit status.
int upload(program_session& session, const std::string& file)
{
    // The program is already at its menu here, so it looks for the file at U and not at its start.
    // The file must be complete before the key goes out.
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

    // The three texts go first, each ended by CR, and the bank number follows in the closing
    // command: 12 + 3 + 4 + 8 = 27 bytes. The file's spaces and line feed are not sent.
    const std::string wire = "ABCDEFGHIJK\rLM\rNOP\r*KWB001\r";
    EXPECT_EQ(wire.size(), 27u);
    EXPECT_EQ(hex(session.device.received), hex(wire));
    const std::string shown = "\n001 ABCDEFGHIJK LM NOP";
    EXPECT_EQ(shown.size(), 23u);
    EXPECT_EQ(session.screen, menu + shown + completion);
    EXPECT_EQ(session.file(bank_file), file) << "the upload never changes the file";

    EXPECT_TRUE(sent_one_byte_a_call(session, wire));
    // Bank numbers start at 001 and the array at 0, so record 001 lands in banks[0].
    EXPECT_EQ(session.device.banks[0].lines, (std::array<std::string, 3>{"ABCDEFGHIJK", "LM", "NOP"}));
    EXPECT_EQ(session.errors, "");
}

TEST(LoadUpload, TakesEachRecordByTheFileRules)
{
    for (const upload_rule_case& c : upload_rule_cases()) {
        program_session session;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        EXPECT_EQ(upload(session, c.file), 0) << c.what;
        EXPECT_EQ(hex(session.device.received), hex(c.wire)) << c.what;
        EXPECT_EQ(session.screen, menu + c.shown + completion) << c.what;
    }
}

TEST(LoadUpload, SendsEveryRecordOfAFullImageOrOfMoreThan200Banks)
{
    // The first case reaches the full 8192 bytes with 200 records. The second asks for 250 * 30 =
    // 7500 bytes, so it passes the number of banks but not that size.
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
        // Index 199 is bank 200. In the second case this also shows that records 201 to 250 did
        // not overwrite the last bank.
        EXPECT_EQ(session.device.banks[199].lines[2], c.records[199].third) << c.what;
    }
}

TEST(LoadUpload, RefusesAFileItCannotSendWhole)
{
    for (const upload_refusal_case& c : upload_refusal_cases()) {
        program_session session;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        // A case whose kind matches none of these three branches creates nothing under the file's
        // name.
        if (c.kind == upload_file_kind::directory) {
            std::filesystem::create_directory(session.directory + "/" + bank_file);
        }
        if (c.kind == upload_file_kind::fifo) {
            // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would
            // hang. The expected exit also shows that the program does not wait for a writer.
            ASSERT_EQ(mkfifo((session.directory + "/" + bank_file).c_str(), 0600), 0) << c.what;
        }
        if (c.kind == upload_file_kind::contents) {
            session.write_file(bank_file, c.file);
        }
        // The upload() helper can't be used here, as it would write a regular file under the name.
        session.type("U");
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        EXPECT_EQ(hex(session.device.received), hex(c.wire)) << c.what;
        // Without a reason there is no line at all; adding the line feed regardless would expect
        // an empty one.
        const std::string reason_line = c.reason.empty() ? "" : c.reason + "\n";
        EXPECT_EQ(session.screen,
                  menu + c.shown + "\nERROR: " + c.failure + ": plixa_memorybank \n" + reason_line)
            << c.what;
        if (c.kind == upload_file_kind::contents) {
            EXPECT_EQ(session.file(bank_file), c.file) << c.what;
        }
    }
}

TEST(LoadUpload, StopsAtARecordThatBreaksTheLayoutBeforeAnyOfItIsSent)
{
    for (const upload_malformed_case& c : upload_malformed_cases()) {
        program_session session;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        const std::string file = file_around(c);
        session.write_file(bank_file, file);
        session.type("U");
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        EXPECT_EQ(hex(session.device.received), hex(good_record_wire)) << c.what;
        // The bad record must leave no trace on the screen either: the error follows straight
        // after the good record.
        EXPECT_EQ(session.screen, menu + good_record_shown + "\nERROR: malformed record on line " +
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
    // Hanging up while the program is stopped makes sure the line is gone before the first write.
    // U is typed before it resumes, so the failure meets the upload and not the idle menu.
    session.hang_up();
    session.type("U");
    session.serve_for(0.1);
    session.resume_program();
    EXPECT_EQ(session.wait_for_exit(), 1);
    // The number and its space are shown before the first byte is written, so "001 " appears, but
    // no letter of the record and nothing of record 002.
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
    // All four keys are waiting before the program resumes. If the upload read on past U, a T
    // would add "XX\r" to the wire.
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
    // This is a copy, so the later comparisons don't depend on what the download does to the
    // emulator.
    const device_emulator original = download.device;
    download.type("D");
    ASSERT_EQ(download.wait_for_exit(), 0) << download.screen;
    const std::string file = download.file("plixa_memorybank");
    ASSERT_EQ(file, bank_file_text(original));
    // Without an '@' in the file, the round trip would pass without trying that substitution.
    ASSERT_NE(file.find('@'), std::string::npos) << "the banks hold '@', which the upload sends as '*'";

    // The variable hides the upload() helper, so the key is typed directly and the downloaded file
    // is used as it stands.
    program_session upload;
    START_OR_SKIP(upload, "plixa_load", program_start{.working_directory = download.directory});
    ASSERT_TRUE(at_menu(upload));
    for (emulated_bank& bank : upload.device.banks) {
        // Every bank starts out different from the text set here, so a bank the upload missed
        // can't match by chance.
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
