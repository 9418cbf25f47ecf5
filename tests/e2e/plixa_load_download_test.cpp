// plixa_load's bank download end to end: the request burst, the capture of
// the reply lines into the memory bank file, and every way a download ends.
#include <array>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "device_model.h"
#include "device_path.h"
#include "e2e_session.h"
#include "plixa_load_screens.h"
#include "small_filesystem.h"

namespace {

using namespace std::string_literals;

const std::string bank_file = "plixa_memorybank";
const std::string partial_file = "plixa_memorybank.partial";
const std::string banner = "\nBeginning Download from Plixa\n";
const std::string completed = "\nDownload Complete" + closing;
const std::string incomplete = "\nDownload Incomplete: plixa_memorybank.partial" + closing;
const std::string device_path = serial_device_path;

// A backup from an earlier download, which only a complete one may replace.
const std::string good_backup = "001 @BF001Q0000 RSFSINE-100 RSM LEVEL 0\n002 \0\r @ *\n"s;

// What the device has captured when a download is stopped half-way, and the
// partial file those bytes make: two records, the second cut short.
const std::string bytes_before_the_stop = "A\nB\nC\nD\nE";
const std::string partial_before_the_stop = "001 A B C\n002 D E";

// The 200 bank requests of the burst, 22 bytes each.
std::string request_burst()
{
    std::string burst;
    for (int i = 0; i < emulated_bank_count; ++i) {
        burst += "*KRB" + bank_number_text(i) + "\r?BF\r?RSF\r?RSM\r";
    }
    return burst;
}

// The 600 reply lines the device's banks answer the burst with, in order.
std::vector<std::string> reply_lines(const device_emulator& device)
{
    std::vector<std::string> lines;
    for (const emulated_bank& bank : device.banks) {
        lines.insert(lines.end(), bank.lines.begin(), bank.lines.end());
    }
    return lines;
}

// The memory bank file whose records hold the first 600 of these lines.
std::string file_of_lines(const std::vector<std::string>& lines)
{
    device_emulator holder;
    for (int i = 0; i < emulated_bank_count; ++i) {
        holder.banks[i].lines = {lines[3 * std::size_t(i)], lines[3 * std::size_t(i) + 1],
                                 lines[3 * std::size_t(i) + 2]};
    }
    return bank_file_text(holder);
}

// Banks whose lines vary in length, empty ones among them, and hold CR,
// blanks, '@' and NUL.
void fill_varied_banks(device_emulator& device)
{
    fill_default_banks(device);
    device.banks[1].lines = {"A\0B"s, "C\rD", " blank  edged "};
    device.banks[2].lines = {"", "", ""};
    device.banks[9].lines = {"@@@@@@@@@@@", std::string(700, 'L'), "\r"};
    device.banks[99].lines = {"\0"s, " ", "@ \0 @"s};
    device.banks[199].lines = {"\r\r", "LAST", ""};
}

// On a silent device: D, the burst, then the bytes before the stop, read by
// the program to the last one.
bool download_half_way(program_session& session)
{
    session.type("D");
    if (!session.wait_for_received(4400)) {
        return false;
    }
    session.device.output = bytes_before_the_stop;
    return session.wait_for_line_drained();
}

TEST(LoadDownload, SendsTheBurstOneByteAWriteAndWritesTheFileInWholeBuffers)
{
    // The capture's stream holds as much as the upload takes back, 8192
    // bytes: such a file is written out in one call, a longer one in whole
    // buffers and the rest at the end, never per byte or per record.
    constexpr std::size_t buffer = 8192;
    const struct {
        const char* what;
        std::string third_line_tail; // added to every bank's third line
    } cases[] = {
        {"a file the upload can take back", ""},
        {"a file longer than the upload takes", std::string(50, 'L')},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        for (emulated_bank& bank : session.device.banks) {
            bank.lines[2] += c.third_line_tail;
        }
        const program_start options{.traced = true};
        START_OR_SKIP(session, "plixa_load", options);
        ASSERT_TRUE(at_menu(session));
        session.type("D");
        ASSERT_EQ(session.wait_for_exit(60), 0) << hex(session.screen);
        const std::string expected = bank_file_text(session.device);
        ASSERT_EQ(session.file(bank_file), expected) << c.what;
        EXPECT_EQ(session.device.received, request_burst());

        const std::vector<std::string> sent = session.device_write_calls();
        EXPECT_EQ(sent.size(), 4400u);
        EXPECT_EQ(sent, one_call_per_byte(request_burst()));

        std::vector<std::string> file_writes;
        for (const traced_write& call : session.traced_writes()) {
            if (call.path.ends_with("/" + partial_file)) {
                file_writes.push_back(call.bytes);
            }
        }
        EXPECT_EQ(file_writes.size(), (expected.size() + buffer - 1) / buffer) << c.what;
        std::string written;
        for (std::size_t i = 0; i < file_writes.size(); ++i) {
            EXPECT_TRUE(i + 1 == file_writes.size() || file_writes[i].size() == buffer)
                << c.what << ", write " << i;
            written += file_writes[i];
        }
        EXPECT_EQ(written, expected) << c.what;
    }
}

TEST(LoadDownload, ACompleteDownloadReplacesTheBackupAndKeepsItsAccessRights)
{
    program_session session;
    fill_default_banks(session.device);
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.write_file(bank_file, "an older backup\n");
    ASSERT_EQ(chmod((session.directory + "/" + bank_file).c_str(), 0640), 0);
    session.type("D");
    ASSERT_EQ(session.wait_for_exit(), 0) << hex(session.screen);
    EXPECT_EQ(session.file(bank_file), bank_file_text(session.device));
    EXPECT_FALSE(session.file_exists(partial_file));
    struct stat replaced {};
    ASSERT_EQ(stat((session.directory + "/" + bank_file).c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
}

TEST(LoadDownload, RecordNumbersRunFrom001To200InThreeDigits)
{
    program_session session;
    fill_default_banks(session.device);
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.type("D");
    ASSERT_EQ(session.wait_for_exit(30), 0) << hex(session.screen);
    std::vector<std::string> records;
    const std::string text = session.file(bank_file);
    for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        records.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(records.size(), 200u);
    const struct {
        std::size_t index;
        const char* number;
    } numbers[] = {{0, "001 "},  {1, "002 "},  {8, "009 "},   {9, "010 "},
                   {98, "099 "}, {99, "100 "}, {198, "199 "}, {199, "200 "}};
    for (const auto& n : numbers) {
        EXPECT_TRUE(records[n.index].starts_with(n.number)) << records[n.index];
    }
}

TEST(LoadDownload, CapturesThe600ReplyLinesIntoBankRecords)
{
    const struct {
        const char* what;
        bool crlf;
        long extra_line_feed_after_reply;
        const char* keys_before; // typed just before D, the program held
        const char* waiting;     // device bytes already on the line when D comes
        int inserted_at;         // where one more reply line enters the stream, -1 none
        const char* inserted_line;
    } cases[] = {
        {"lines of every length and kind", false, -1, "", "", -1, ""},
        {"CR LF line ends leave each line ending in CR", true, -1, "", "", -1, ""},
        {"an extra LF shifts every later line", false, 7, "", "", 7, ""},
        {"a late link test answer starts record 001", false, -1, "T", "", 0, "PLIXA READY"},
        {"a first byte LF leaves reply line 1 empty", false, -1, "", "\n", 0, ""},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_varied_banks(session.device);
        session.device.faults.crlf = c.crlf;
        session.device.faults.extra_line_feed_after_reply = c.extra_line_feed_after_reply;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        session.write_file(bank_file, good_backup);

        session.pause_program();
        session.device.output = c.waiting;
        ASSERT_TRUE(session.wait_until([&] { return session.device.output.empty(); }));
        session.type(std::string(c.keys_before) + "D");
        session.serve_for(0.1);
        session.resume_program();
        ASSERT_EQ(session.wait_for_exit(30), 0) << c.what << ": " << hex(session.screen);

        std::vector<std::string> lines = reply_lines(session.device);
        for (std::string& line : lines) {
            line += c.crlf ? "\r" : "";
        }
        if (c.inserted_at >= 0) {
            lines.insert(lines.begin() + c.inserted_at, c.inserted_line);
        }
        EXPECT_EQ(session.file(bank_file), file_of_lines(lines)) << c.what;
        EXPECT_FALSE(session.file_exists(partial_file)) << c.what;
        EXPECT_EQ(session.screen, menu + banner + completed) << c.what;
        EXPECT_EQ(session.device.received, (c.keys_before[0] == 'T' ? "XX\r" : "") + request_burst())
            << c.what;
        EXPECT_EQ(session.errors, "") << c.what;
    }
}

TEST(LoadDownload, ASilentDeviceLeavesAnEmptyPartialFileWhileTheProgramWaits)
{
    program_session session;
    session.device.faults.silent = true;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.write_file(bank_file, good_backup);
    session.type("D");
    ASSERT_TRUE(session.wait_for_received(4400));
    session.serve_for(0.3);
    EXPECT_FALSE(session.exited());
    EXPECT_EQ(session.screen, menu + banner);
    EXPECT_TRUE(session.file_exists(partial_file));

    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, menu + banner + incomplete);
    EXPECT_TRUE(session.file_exists(partial_file));
    EXPECT_EQ(session.file(partial_file), "") << "no record number before the first reply byte";
    EXPECT_EQ(session.file(bank_file), good_backup);
}

TEST(LoadDownload, EveryIncompleteEndKeepsTheBackupAndWhatWasCaptured)
{
    enum class ending { tab, keyboard_end_after_link_test, kill, hang_up, hang_up_during_burst };
    const struct {
        const char* what;
        ending end;
        bool keyboard_pipe;
        int status;
        std::string screen_end;
        std::string partial;
    } cases[] = {
        {"TAB", ending::tab, false, 0, incomplete, partial_before_the_stop},
        {"end of keyboard input after T", ending::keyboard_end_after_link_test, true, 0, incomplete,
         partial_before_the_stop},
        {"SIGKILL", ending::kill, false, 128 + SIGKILL, "", ""},
        {"a device hang-up", ending::hang_up, false, 1, "\nERROR: can't read: " + device_path + " \n",
         partial_before_the_stop},
        {"a device hang-up during the burst", ending::hang_up_during_burst, false, 1,
         "\nERROR: can't write: " + device_path + " \n", ""},
    };
    for (const auto& c : cases) {
        program_session session;
        session.device.faults.silent = true;
        session.line.faults.takes_nothing = c.end == ending::hang_up_during_burst;
        const program_start options{.keys = c.keyboard_pipe ? keyboard::pipe : keyboard::terminal};
        START_OR_SKIP(session, "plixa_load", options);
        ASSERT_TRUE(at_menu(session));
        session.write_file(bank_file, good_backup);
        if (c.end == ending::hang_up_during_burst) {
            // The line is full, so the burst cannot be over when the banner
            // shows: the hang-up meets the program while it writes.
            ASSERT_GT(session.fill_line(), 0u);
            session.type("D");
            ASSERT_TRUE(session.wait_for_screen(banner)) << hex(session.screen);
            session.hang_up();
        } else {
            ASSERT_TRUE(download_half_way(session)) << c.what;
        }
        switch (c.end) {
        case ending::tab:
            session.type("\t");
            break;
        case ending::keyboard_end_after_link_test:
            session.type("T");
            session.close_keyboard();
            break;
        case ending::kill:
            session.kill_program(SIGKILL);
            break;
        case ending::hang_up:
            session.hang_up();
            break;
        case ending::hang_up_during_burst:
            break;
        }
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.what;
        EXPECT_EQ(session.screen, menu + banner + c.screen_end) << c.what;
        EXPECT_EQ(session.file(bank_file), good_backup) << c.what;
        EXPECT_TRUE(session.file_exists(partial_file)) << c.what;
        EXPECT_EQ(session.file(partial_file), c.partial) << c.what;
    }
}

TEST(LoadDownload, LinkTestDuringADownloadShowsLaterBytesAndKeepsTheCapture)
{
    program_session session;
    session.device.faults.silent = true;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.write_file(bank_file, good_backup);
    ASSERT_TRUE(download_half_way(session));

    session.device.faults.silent = false;
    session.type("T");
    ASSERT_TRUE(session.wait_for_screen(banner + "PLIXA READY\n")) << hex(session.screen);
    session.device.output = "LATER\n";
    ASSERT_TRUE(session.wait_for_screen("PLIXA READY\nLATER\n"));

    // The download's file is still open: D and U do nothing at all.
    session.type("DU");
    session.serve_for(0.3);
    EXPECT_EQ(session.device.received, request_burst() + "XX\r");
    EXPECT_EQ(session.screen, menu + banner + "PLIXA READY\nLATER\n");

    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, menu + banner + "PLIXA READY\nLATER\n" + incomplete);
    EXPECT_EQ(session.file(partial_file), partial_before_the_stop);
    EXPECT_EQ(session.file(bank_file), good_backup);
}

TEST(LoadDownload, ASecondDAndAUDuringTheDownloadAreIgnored)
{
    program_session session;
    fill_default_banks(session.device);
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.pause_program();
    session.type("DDU");
    session.serve_for(0.1);
    session.resume_program();
    ASSERT_EQ(session.wait_for_exit(30), 0) << hex(session.screen);
    EXPECT_EQ(session.device.received, request_burst()) << "one burst, banks 001 to 200";
    EXPECT_EQ(session.screen, menu + banner + completed);
    EXPECT_EQ(session.file(bank_file), bank_file_text(session.device));
}

TEST(LoadDownload, APipedDTakesACompleteBackup)
{
    program_session session;
    fill_varied_banks(session.device);
    const program_start options{.keys = keyboard::pipe};
    START_OR_SKIP(session, "plixa_load", options);
    ASSERT_TRUE(at_menu(session));
    session.type("D");
    session.close_keyboard();
    ASSERT_EQ(session.wait_for_exit(30), 0) << hex(session.screen);
    EXPECT_EQ(session.screen, menu + banner + completed);
    EXPECT_EQ(session.file(bank_file), bank_file_text(session.device));
    EXPECT_EQ(session.device.received, request_burst());
}

TEST(LoadDownload, AnUnopenablePartialFileEndsTheProgramBeforeAnythingIsSent)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.write_file(bank_file, good_backup);
    std::filesystem::create_directory(session.directory + "/" + partial_file);
    session.type("D");
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.screen, menu + banner + "\nERROR: can't open file: plixa_memorybank.partial \n");
    EXPECT_EQ(session.device.received, "");
    EXPECT_EQ(session.file(bank_file), good_backup);
}

TEST(LoadDownload, AFullDiskEndsTheDownloadAndLeavesTheBackupUntouched)
{
    const struct {
        const char* what;
        std::size_t filesystem_bytes; // the backup takes the first 4096
        std::string third_line_tail;  // added to every bank's third line
        bool empty_lines;             // a capture small enough to stay in the stream's buffer
        bool stopped_by_tab;          // TAB half-way through, on a silent device
    } cases[] = {
        // Lines long enough that the stream writes out a full buffer while
        // the capture runs.
        {"the disk fills up during the capture", 8192, std::string(50, 'L'), false, false},
        {"the disk is full when the capture is written out", 4096, "", true, false},
        {"the disk is full when TAB writes out what was captured", 4096, "", false, true},
    };
    for (const auto& c : cases) {
        small_filesystem filesystem;
        MOUNT_OR_SKIP(filesystem, c.filesystem_bytes);
        program_session session;
        fill_default_banks(session.device);
        session.device.faults.silent = c.stopped_by_tab;
        for (emulated_bank& bank : session.device.banks) {
            bank.lines[2] += c.third_line_tail;
            bank.lines = c.empty_lines ? std::array<std::string, 3>{} : bank.lines;
        }
        const program_start options{.working_directory = filesystem.directory()};
        START_OR_SKIP(session, "plixa_load", options);
        ASSERT_TRUE(at_menu(session));
        session.write_file(bank_file, good_backup);

        if (c.stopped_by_tab) {
            ASSERT_TRUE(download_half_way(session)) << c.what;
            session.type("\t");
        } else {
            session.type("D");
        }
        EXPECT_EQ(session.wait_for_exit(30), 1) << c.what;
        EXPECT_EQ(session.screen, menu + banner + "\nERROR: can't write file: plixa_memorybank.partial \n")
            << c.what;
        EXPECT_EQ(session.file(bank_file), good_backup) << c.what;
        const std::string captured = session.file(partial_file);
        EXPECT_TRUE(bank_file_text(session.device).starts_with(captured)) << c.what;
    }
}

TEST(LoadDownload, ACaptureThatCannotTakeTheBackupsPlaceStaysInThePartialFile)
{
    program_session session;
    fill_default_banks(session.device);
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    // A directory in the memory bank file's place: nothing can be renamed over it.
    std::filesystem::create_directory(session.directory + "/" + bank_file);
    session.write_file(bank_file + "/kept", good_backup);
    session.type("D");
    EXPECT_EQ(session.wait_for_exit(30), 1);
    EXPECT_EQ(session.screen, menu + banner + "\nERROR: can't write file: plixa_memorybank.partial \n");
    EXPECT_EQ(session.file(bank_file + "/kept"), good_backup);
    EXPECT_EQ(session.file(partial_file), bank_file_text(session.device));
}

} // namespace
