// plixa_load's bank download end to end: the request burst, the capture of
// the reply lines into the memory bank file, and every way a download ends.
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "emulator/device_emulator.h"
#include "harness/device_stream_gaps.h"
#include "harness/plixa_load_screens.h"
#include "harness/session_checks.h"
#include "harness/small_filesystem.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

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

// Banks whose lines vary in length, empty ones among them, and hold blanks
// (not in a line 2), '@', NUL and other control bytes: everything that the
// upload sends back as it was, line 1 always 11 bytes.
void fill_varied_banks(device_emulator& device)
{
    fill_default_banks(device);
    device.banks[1].lines = {"A\0B D@F H J"s, "C\0D@"s, " blank  edged "};
    device.banks[2].lines = {std::string(11, ' '), "", ""};
    device.banks[9].lines = {"@@@@@@@@@@@", std::string(700, 'L'), ""};
    device.banks[99].lines = {std::string(11, '\0'), "\x7f\xff", "@ \0 @"s};
    device.banks[199].lines = {"LAST\tLINE\x01\x02", "LAST", ""};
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
        int status;
        std::string kept_in; // the file the capture ends up in
    } cases[] = {
        {"a file the upload can take back", "", 0, bank_file},
        {"a file longer than the upload takes", std::string(50, 'L'), 1, partial_file},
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
        ASSERT_EQ(session.wait_for_exit(60), c.status) << hex(session.screen);
        const std::string expected = bank_file_text(session.device);
        ASSERT_EQ(session.file(c.kept_in), expected) << c.what;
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

TEST(LoadDownload, ACompleteDownloadReplacesTheBackupAndKeepsOnlyItsReadAndWriteBits)
{
    // The new backup is a text file: it takes the old one's read and write
    // bits, never an execute, set-id or sticky bit. A backup name that is a
    // symbolic link is replaced by a regular file; what it pointed to stays
    // as it was.
    const std::string program_text = "#!/bin/sh\necho a program\n";
    const struct {
        const char* what;
        mode_t old_rights;
        bool linked; // the backup's name is a symbolic link to a file with these rights
        mode_t new_rights;
    } cases[] = {
        {"a backup kept from the others", 0640, false, 0640},
        {"a backup with execute bits", 0775, false, 0664},
        {"a backup with set-user-ID, set-group-ID and sticky bits", 07755, false, 0644},
        {"a symbolic link to a set-user-ID program", 04755, true, 0644},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        const std::string backup = session.directory + "/" + bank_file;
        const std::string program = session.directory + "/program";
        session.write_file(c.linked ? "program" : bank_file, c.linked ? program_text : "an older backup\n");
        ASSERT_EQ(chmod(c.linked ? program.c_str() : backup.c_str(), c.old_rights), 0) << c.what;
        if (c.linked) {
            std::filesystem::create_symlink("program", backup);
        }
        session.type("D");
        ASSERT_EQ(session.wait_for_exit(), 0) << c.what << ": " << hex(session.screen);
        EXPECT_EQ(session.file(bank_file), bank_file_text(session.device)) << c.what;
        EXPECT_FALSE(session.file_exists(partial_file)) << c.what;
        struct stat replaced {};
        ASSERT_EQ(lstat(backup.c_str(), &replaced), 0) << c.what;
        EXPECT_TRUE(S_ISREG(replaced.st_mode)) << c.what;
        EXPECT_EQ(replaced.st_mode & 07777, c.new_rights)
            << c.what << ": rights " << std::oct << (replaced.st_mode & 07777);
        if (c.linked) {
            struct stat target {};
            ASSERT_EQ(lstat(program.c_str(), &target), 0);
            EXPECT_EQ(target.st_mode & 07777, c.old_rights) << c.what;
            EXPECT_EQ(session.file("program"), program_text) << c.what;
        }
    }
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

TEST(LoadDownload, CapturesThe600ReplyLinesIntoBankRecordsAndNothingSentBefore)
{
    // What the device sent before D, or sends in answer to a command typed
    // just before it, is shown as echo mode shows it and never captured.
    const struct {
        const char* what;
        const char* keys_before; // typed just before D, the program held
        const char* waiting;     // device bytes already on the line when D comes
        std::string shown;       // shown before the banner
    } cases[] = {
        {"lines of every length and kind", "", "", ""},
        {"the answer to a link test typed just before D", "T", "", "PLIXA READY\n"},
        {"an LF waiting on the line", "", "\n", "\n"},
        {"text without an LF waiting on the line", "", "EARLIER", "EARLIER"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_varied_banks(session.device);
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

        EXPECT_EQ(session.file(bank_file), bank_file_text(session.device)) << c.what;
        EXPECT_FALSE(session.file_exists(partial_file)) << c.what;
        EXPECT_EQ(session.screen, menu + c.shown + banner + completed) << c.what;
        EXPECT_EQ(session.device.received, (c.keys_before[0] == 'T' ? "XX\r" : "") + request_burst())
            << c.what;
        EXPECT_EQ(session.errors, "") << c.what;
    }
}

// Banks whose every reply line is 11 bytes long and free of blanks, as is
// "PLIXA READY": a capture shifted by one line would still look restorable.
void fill_banks_of_eleven_byte_lines(device_emulator& device)
{
    for (int i = 0; i < emulated_bank_count; ++i) {
        for (int line = 0; line < 3; ++line) {
            char text[16];
            std::snprintf(text, sizeof text, "%03d-LINE-%02d", i + 1, line + 1);
            device.banks[i].lines[line] = text;
        }
    }
}

// When the write call that sent the byte at this index to the device began,
// in seconds of the wall clock, as strace saw it; -1 when there is none.
double device_write_time(const program_session& session, std::size_t byte_index)
{
    std::size_t written = 0;
    for (const traced_write& call : session.traced_writes()) {
        if (call.path == device_path) {
            written += call.bytes.size();
            if (written > byte_index) {
                return static_cast<double>(call.microseconds) / 1e6;
            }
        }
    }
    return -1;
}

double wall_clock_seconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(LoadDownload, ALateAnswerToALinkTestIsShownBeforeTheBurstAndNeverCaptured)
{
    // T, then D at once, on a device slow to answer T: D waits for the
    // answer's LF, for at most 2 s after T, then for 100 ms of quiet. The
    // gap is measured between the program's own write calls, as strace saw
    // each begin with the program stopped, so that a bench slow to read the
    // line cannot shorten it; strace's clock is the wall clock, which the
    // system may slew a little, hence a millisecond to spare.
    const struct {
        const char* what;
        double answer_after; // seconds after T reached the device; -1 never
        double least_gap;    // from T's last byte to the burst's first
    } cases[] = {
        {"an answer at once", 0, 0.1},
        {"an answer 150 ms late", 0.15, 0.25},
        {"an answer 1.5 s late", 1.5, 1.6},
        {"no answer at all", -1, 2.0},
    };
    const std::string answer = "PLIXA READY\n";
    for (const auto& c : cases) {
        program_session session;
        fill_banks_of_eleven_byte_lines(session.device);
        session.device.faults.ignores_link_test = true;
        START_OR_SKIP(session, "plixa_load", program_start{.traced = true});
        ASSERT_TRUE(at_menu(session));
        session.write_file(bank_file, good_backup);
        session.type("T");
        ASSERT_TRUE(session.wait_until([&] { return session.device.received == "XX\r"; })) << c.what;
        const auto link_test_arrived = std::chrono::steady_clock::now();
        session.type("D");
        if (c.answer_after >= 0) {
            const auto due = link_test_arrived + std::chrono::duration<double>(c.answer_after);
            ASSERT_TRUE(session.wait_until([&] { return std::chrono::steady_clock::now() >= due; }))
                << c.what;
            session.device.output += answer;
        }
        ASSERT_EQ(session.wait_for_exit(60), 0) << c.what << ": " << hex(session.screen);
        EXPECT_EQ(session.file(bank_file), bank_file_text(session.device)) << c.what;
        EXPECT_EQ(session.screen, menu + (c.answer_after >= 0 ? answer : "") + banner + completed) << c.what;
        EXPECT_EQ(session.device.received, "XX\r" + request_burst()) << c.what;

        const double link_test_end = device_write_time(session, 2);
        const double burst_start = device_write_time(session, 3);
        ASSERT_GT(link_test_end, 0) << c.what << ": the trace has the time of each call";
        const double gap = burst_start - link_test_end;
        EXPECT_GE(gap, c.least_gap - 0.001) << c.what << ": the burst began " << gap << " s after T";
        EXPECT_LT(gap, 3.0) << c.what << ": the wait for the answer ends 2 s after T";
    }
}

TEST(LoadDownload, ADWithNoLinkTestAnswerOnItsWayStartsAtOnce)
{
    // Only an answer still awaited holds D back: not one that has come, nor
    // one to a link test sent 2 s ago or more.
    enum class before_d { nothing, answered_test, test_unanswered_for_2_s, old_unanswered_then_answered };
    const struct {
        const char* what;
        before_d keys;
        int link_tests;
        std::string shown;
    } cases[] = {
        {"no link test", before_d::nothing, 0, ""},
        {"a link test answered", before_d::answered_test, 1, "PLIXA READY\n"},
        {"a link test unanswered for 2 s", before_d::test_unanswered_for_2_s, 1, ""},
        {"a link test unanswered for 2 s, then one answered", before_d::old_unanswered_then_answered, 2,
         "PLIXA READY\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.device.faults.ignores_link_test = true;
        START_OR_SKIP(session, "plixa_load", program_start{.traced = true});
        ASSERT_TRUE(at_menu(session));
        if (c.keys == before_d::test_unanswered_for_2_s || c.keys == before_d::old_unanswered_then_answered) {
            session.type("T");
            session.serve_for(2.1);
        }
        if (c.keys == before_d::answered_test || c.keys == before_d::old_unanswered_then_answered) {
            session.type("T");
            ASSERT_TRUE(session.wait_until([&] { return session.device.received.ends_with("XX\r"); }));
            session.device.output += "PLIXA READY\n";
            ASSERT_TRUE(session.wait_for_screen(menu + "PLIXA READY\n")) << c.what;
            session.serve_for(0.2);
        }
        const double typed = wall_clock_seconds();
        session.type("D");
        ASSERT_EQ(session.wait_for_exit(60), 0) << c.what << ": " << hex(session.screen);
        EXPECT_EQ(session.file(bank_file), bank_file_text(session.device)) << c.what;
        EXPECT_EQ(session.screen, menu + c.shown + banner + completed) << c.what;
        const std::size_t link_test_bytes = 3 * static_cast<std::size_t>(c.link_tests);
        const double burst_start = device_write_time(session, link_test_bytes);
        ASSERT_GT(burst_start, 0) << c.what << ": the trace has the time of each call";
        EXPECT_LT(burst_start - typed, 1.0)
            << c.what << ": the burst began " << burst_start - typed << " s after D";
    }
}

// One D while the device keeps sending (for five seconds at the line's
// pace). Returns false when the stream it sent from D on had a gap that the
// program could take for a quiet line: a bench held back by a busy machine,
// which proves nothing about the program.
bool press_d_on_a_busy_line(program_session& session, device_stream_gaps& gaps, int& status, double& waited)
{
    gaps.count_from_now();
    session.write_file(bank_file, good_backup);
    session.write_file(partial_file, "an earlier capture");
    const auto pressed = std::chrono::steady_clock::now();
    session.type("D");
    status = session.wait_for_exit();
    waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    return gaps.unbroken();
}

TEST(LoadDownload, ADeviceStillSendingAfterTwoSecondsIsABusyLine)
{
    for (int attempt = 1; attempt <= busy_line_attempts; ++attempt) {
        program_session session;
        session.device.output = std::string(30000, 'x');
        session.pace.paced = true;
        device_stream_gaps gaps(session);
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        int status = 0;
        double waited = 0;
        if (!press_d_on_a_busy_line(session, gaps, status, waited)) {
            continue;
        }
        EXPECT_EQ(status, 1) << hex(session.screen.substr(0, 64));
        EXPECT_GE(waited, 1.9);
        EXPECT_LT(waited, 4.0);
        const std::string error = "\nERROR: line busy: " + device_path + " \n";
        ASSERT_TRUE(session.screen.starts_with(menu) && session.screen.ends_with(error))
            << hex(session.screen);
        const std::string shown =
            session.screen.substr(menu.size(), session.screen.size() - menu.size() - error.size());
        EXPECT_GT(shown.size(), 5000u) << "the device's bytes are shown";
        EXPECT_EQ(shown.find_first_not_of('x'), std::string::npos) << "no banner";
        EXPECT_EQ(session.device.received, "") << "nothing is sent";
        EXPECT_EQ(session.file(partial_file), "an earlier capture");
        EXPECT_EQ(session.file(bank_file), good_backup);
        return;
    }
    FAIL() << "in " << busy_line_attempts
           << " attempts the bench could not keep the line busy without a gap of 70 ms";
}

TEST(LoadDownload, ADOnALostLineSendsNothingAndLeavesThePartialFileAlone)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.write_file(partial_file, "an earlier capture");
    session.pause_program();
    session.hang_up();
    session.type("D");
    session.serve_for(0.1);
    session.resume_program();
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.screen, menu + "\nERROR: can't read: " + device_path + " \n");
    EXPECT_EQ(session.file(partial_file), "an earlier capture");
}

// The largest file the upload takes.
constexpr std::size_t upload_limit = 8192;

// A download whose capture the upload could, or could not, send back exactly.
struct restorable_case {
    const char* what;
    bool restorable;
    bool crlf;
    long extra_line_feed_after_reply;
    int bank; // index of the bank given the lines below, -1 none
    std::array<std::string, 3> lines;
};

// Bank 200's lines that make the file of the default banks exactly size
// bytes long.
std::array<std::string, 3> last_bank_filling(std::size_t size)
{
    device_emulator device;
    fill_default_banks(device);
    device.banks[199].lines = {"LAST0000000", "LAST", ""};
    return {"LAST0000000", "LAST", std::string(size - bank_file_text(device).size(), 'P')};
}

// The capture of the case's reply lines, as the device sent them.
std::string capture_of(const program_session& session, const restorable_case& c)
{
    std::vector<std::string> lines = reply_lines(session.device);
    for (std::string& line : lines) {
        line += c.crlf ? "\r" : "";
    }
    if (c.extra_line_feed_after_reply >= 0) {
        lines.insert(lines.begin() + c.extra_line_feed_after_reply, "");
    }
    return file_of_lines(lines);
}

// One case: D on the case's device, then the backup replaced by a
// restorable capture, or kept beside a partial file that holds it.
void download_restorable_case(const restorable_case& c)
{
    program_session session;
    fill_default_banks(session.device);
    if (c.bank >= 0) {
        session.device.banks[c.bank].lines = c.lines;
    }
    session.device.faults.crlf = c.crlf;
    session.device.faults.extra_line_feed_after_reply = c.extra_line_feed_after_reply;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.write_file(bank_file, good_backup);
    session.type("D");
    EXPECT_EQ(session.wait_for_exit(30), c.restorable ? 0 : 1) << c.what;

    const std::string capture = capture_of(session, c);
    if (c.restorable) {
        EXPECT_EQ(capture.size(), upload_limit) << c.what;
        EXPECT_EQ(session.file(bank_file), capture) << c.what;
        EXPECT_EQ(session.screen, menu + banner + completed) << c.what;
        return;
    }
    EXPECT_EQ(session.screen, menu + banner + "\nERROR: download not restorable: plixa_memorybank.partial \n")
        << c.what;
    EXPECT_EQ(session.file(bank_file), good_backup) << c.what;
    EXPECT_EQ(hex(session.file(partial_file)), hex(capture)) << c.what;
}

TEST(LoadDownload, KeepsInThePartialFileACaptureTheUploadCouldNotSendBackExactly)
{
    // Each case starts a session of its own: where only root may, the test runs as root once, not per case.
    NAMESPACE_OR_SKIP(serial_device_path, "no program session can run here");
    const restorable_case cases[] = {
        {"exactly as many bytes as the upload takes", true, false, -1, 199, last_bank_filling(upload_limit)},
        {"one byte more than the upload takes", false, false, -1, 199, last_bank_filling(upload_limit + 1)},
        {"CR LF line ends", false, true, -1, -1, {}},
        {"an extra LF shifts every later line", false, false, 7, -1, {}},
        {"a line 1 of 10 bytes", false, false, -1, 4, {"ABCDEFGHIJ", "LM", "NOP"}},
        {"a line 1 of 12 bytes", false, false, -1, 4, {"ABCDEFGHIJKL", "LM", "NOP"}},
        {"a blank in a line 2", false, false, -1, 4, {"ABCDEFGHIJK", "L M", "NOP"}},
        {"a CR in a line 1", false, false, -1, 4, {"ABCDEFGHIJ\r", "LM", "NOP"}},
        {"a CR in a line 2", false, false, -1, 4, {"ABCDEFGHIJK", "L\r*KWB150", "NOP"}},
        {"a CR in a line 3", false, false, -1, 4, {"ABCDEFGHIJK", "LM", "NO\rP"}},
    };
    for (const restorable_case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(download_restorable_case(c));
        if (IsSkipped()) {
            return;
        }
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

// How a download is ended before all banks have arrived.
enum class ending { tab, keyboard_end_after_link_test, kill, hang_up, hang_up_during_burst };

// A download ended early, and what it must leave.
struct incomplete_end_case {
    const char* what;
    ending end;
    bool keyboard_pipe;
    int status;
    std::string screen_end;
    std::string partial;
};

// Ends the download under way as the case says; a hang-up during the burst
// has ended it already.
void end_download(program_session& session, ending end)
{
    switch (end) {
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
}

// One case: D on a silent device, stopped half-way or during the burst,
// then ended; the backup is kept and the partial file holds the capture.
void download_incomplete_case(const incomplete_end_case& c)
{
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
    end_download(session, c.end);
    EXPECT_EQ(session.wait_for_exit(), c.status) << c.what;
    EXPECT_EQ(session.screen, menu + banner + c.screen_end) << c.what;
    EXPECT_EQ(session.file(bank_file), good_backup) << c.what;
    EXPECT_TRUE(session.file_exists(partial_file)) << c.what;
    EXPECT_EQ(session.file(partial_file), c.partial) << c.what;
}

TEST(LoadDownload, EveryIncompleteEndKeepsTheBackupAndWhatWasCaptured)
{
    // Each case starts a session of its own: where only root may, the test runs as root once, not per case.
    NAMESPACE_OR_SKIP(serial_device_path, "no program session can run here");
    const incomplete_end_case cases[] = {
        {"TAB", ending::tab, false, 0, incomplete, partial_before_the_stop},
        {"end of keyboard input after T", ending::keyboard_end_after_link_test, true, 0, incomplete,
         partial_before_the_stop},
        {"SIGKILL", ending::kill, false, 128 + SIGKILL, "", ""},
        {"a device hang-up", ending::hang_up, false, 1, "\nERROR: can't read: " + device_path + " \n",
         partial_before_the_stop},
        {"a device hang-up during the burst", ending::hang_up_during_burst, false, 1,
         "\nERROR: can't write: " + device_path + " \n", ""},
    };
    for (const incomplete_end_case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(download_incomplete_case(c));
        if (IsSkipped()) {
            return;
        }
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

TEST(LoadDownload, APartialFileNameThatIsNotAFileOfItsOwnIsNeverOpened)
{
    // Each name would have the capture overwrite another file, empty the
    // backup, or hold the program for ever; none of them is touched.
    enum class kind { directory, link_to_a_file, dangling_link, second_name_of_the_backup, fifo };
    const std::string link = "a symbolic link, which a download never writes through";
    const struct {
        const char* what;
        kind name;
        std::string reason; // shown on the line after the ERROR line
    } cases[] = {
        {"a directory", kind::directory, "not a regular file"},
        {"a symbolic link to another file", kind::link_to_a_file, link},
        {"a symbolic link to nothing", kind::dangling_link, link},
        {"a hard link to the backup", kind::second_name_of_the_backup, "a second name of another file"},
        {"a FIFO", kind::fifo, "not a regular file"},
    };
    const std::string other_file = "someone else's file\n";
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        const std::string partial = session.directory + "/" + partial_file;
        const std::string other = session.directory + "/other";
        session.write_file(bank_file, good_backup);
        session.write_file("other", other_file);
        ASSERT_EQ(chmod(other.c_str(), 0600), 0);
        switch (c.name) {
        case kind::directory:
            std::filesystem::create_directory(partial);
            break;
        case kind::link_to_a_file:
            std::filesystem::create_symlink("other", partial);
            break;
        case kind::dangling_link:
            std::filesystem::create_symlink("nowhere", partial);
            break;
        case kind::second_name_of_the_backup:
            std::filesystem::create_hard_link(session.directory + "/" + bank_file, partial);
            break;
        case kind::fifo:
            ASSERT_EQ(mkfifo(partial.c_str(), 0600), 0);
            break;
        }
        session.type("D");
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        EXPECT_EQ(session.screen,
                  menu + banner + "\nERROR: can't open file: plixa_memorybank.partial \n" + c.reason + "\n")
            << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
        EXPECT_EQ(session.file(bank_file), good_backup) << c.what;
        EXPECT_EQ(session.file("other"), other_file) << c.what;
        struct stat other_status {};
        ASSERT_EQ(stat(other.c_str(), &other_status), 0);
        EXPECT_EQ(other_status.st_mode & 07777, 0600u) << c.what;
        EXPECT_FALSE(session.file_exists("nowhere")) << c.what;
    }
}

TEST(LoadDownload, ASecondDownloadInTheSameFolderIsRefusedAndTheFirstGoesOn)
{
    program_session first;
    first.device.faults.silent = true;
    START_OR_SKIP(first, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(first));
    first.write_file(bank_file, good_backup);
    ASSERT_TRUE(download_half_way(first));

    program_session second;
    fill_default_banks(second.device);
    START_OR_SKIP(second, "plixa_load", program_start{.working_directory = first.directory});
    ASSERT_TRUE(at_menu(second));
    second.type("D");
    EXPECT_EQ(second.wait_for_exit(), 1);
    EXPECT_EQ(second.screen, menu + banner + "\nERROR: file busy: plixa_memorybank.partial \n");
    EXPECT_EQ(second.device.received, "") << "nothing is sent";

    first.type("\t");
    EXPECT_EQ(first.wait_for_exit(), 0);
    EXPECT_EQ(first.file(partial_file), partial_before_the_stop);
    EXPECT_EQ(first.file(bank_file), good_backup);
}

// Another program puts a file of its own under the partial file's name
// while the download runs, as a rename of a finished file over it does: the
// download completes, but what it captured is no longer under that name, and
// the file now there is not its capture. The backup stays as it was, and so
// does the other program's file.
TEST(LoadDownload, APartialFileNameTakenByAnotherFileIsNeverPutInPlace)
{
    program_session session;
    fill_default_banks(session.device);
    const std::string replies = [&] {
        std::string text;
        for (const std::string& line : reply_lines(session.device)) {
            text += line + "\n";
        }
        return text;
    }();
    session.device.faults.silent = true;
    START_OR_SKIP(session, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(session));
    session.write_file(bank_file, good_backup);
    session.type("D");
    ASSERT_TRUE(session.wait_for_received(4400));
    session.write_file("other", "another program's file");
    std::filesystem::rename(session.directory + "/other", session.directory + "/" + partial_file);
    session.device.output = replies;
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.screen, menu + banner + "\nERROR: can't write file: plixa_memorybank \n" +
                                  partial_file + " is no longer the file this download wrote\n");
    EXPECT_EQ(session.file(bank_file), good_backup);
    EXPECT_EQ(session.file(partial_file), "another program's file");
}

// An ending signal during D ends the program by it with the backup as it
// was; the partial file it leaves is the download's own, and the next D in
// the folder empties it and completes.
TEST(LoadDownload, AnEndingSignalKeepsTheBackupAndTheNextDTakesOverThePartialFile)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        program_session stopped;
        stopped.device.faults.silent = true;
        START_OR_SKIP(stopped, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(stopped));
        stopped.write_file(bank_file, good_backup);
        ASSERT_TRUE(download_half_way(stopped));
        stopped.kill_program(signal_number);
        EXPECT_EQ(stopped.wait_for_exit(), 128 + signal_number) << signal_number;
        EXPECT_EQ(stopped.file(bank_file), good_backup) << signal_number;
        EXPECT_TRUE(stopped.file_exists(partial_file)) << signal_number;

        program_session next;
        fill_default_banks(next.device);
        START_OR_SKIP(next, "plixa_load", program_start{.working_directory = stopped.directory});
        ASSERT_TRUE(at_menu(next));
        next.type("D");
        EXPECT_EQ(next.wait_for_exit(), 0) << signal_number;
        EXPECT_EQ(next.file(bank_file), bank_file_text(next.device)) << signal_number;
        EXPECT_FALSE(next.file_exists(partial_file)) << signal_number;
    }
}

TEST(LoadDownload, ThePartialFileIsNeverMoreOpenThanTheBackup)
{
    // Nor does it ever hold an execute, set-id or sticky bit.
    constexpr mode_t beyond_the_backup = 07177;
    const struct {
        const char* what;
        mode_t backup_rights;
        mode_t partial_rights; // of a partial file from before; 0 for none
    } cases[] = {
        {"a partial file made by the download", 0600, 0},
        {"a partial file left open to all", 0600, 0666},
        {"a partial file made beside a backup with an execute bit", 0700, 0},
        {"a set-user-ID partial file beside a set-user-ID backup", 04700, 04777},
    };
    for (const auto& c : cases) {
        program_session session;
        session.device.faults.silent = true;
        START_OR_SKIP(session, "plixa_load", program_start{});
        ASSERT_TRUE(at_menu(session));
        const std::string partial = session.directory + "/" + partial_file;
        session.write_file(bank_file, good_backup);
        ASSERT_EQ(chmod((session.directory + "/" + bank_file).c_str(), c.backup_rights), 0);
        if (c.partial_rights != 0) {
            session.write_file(partial_file, "an earlier capture");
            ASSERT_EQ(chmod(partial.c_str(), c.partial_rights), 0);
        }
        session.type("D");
        ASSERT_TRUE(session.wait_for_received(4400)) << c.what;
        struct stat during {};
        ASSERT_EQ(stat(partial.c_str(), &during), 0) << c.what;
        EXPECT_EQ(during.st_mode & beyond_the_backup, 0u)
            << c.what << ": rights " << std::oct << (during.st_mode & 07777);
        session.device.output = bytes_before_the_stop;
        ASSERT_TRUE(session.wait_for_line_drained()) << c.what;
        session.type("\t");
        EXPECT_EQ(session.wait_for_exit(), 0) << c.what;
        EXPECT_EQ(session.file(partial_file), partial_before_the_stop) << c.what;
        struct stat after {};
        ASSERT_EQ(stat(partial.c_str(), &after), 0) << c.what;
        EXPECT_EQ(after.st_mode & beyond_the_backup, 0u) << c.what;
    }
}

TEST(LoadDownload, AFullDiskEndsTheDownloadAndLeavesTheBackupUntouched)
{
    NEEDS_ROOT("it mounts a small file system");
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
        EXPECT_EQ(session.screen,
                  menu + banner +
                      "\nERROR: can't write file: plixa_memorybank.partial \nNo space left on device\n")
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
    EXPECT_EQ(session.screen,
              menu + banner + "\nERROR: can't write file: plixa_memorybank \nIs a directory\n");
    EXPECT_EQ(session.file(bank_file + "/kept"), good_backup);
    EXPECT_EQ(session.file(partial_file), bank_file_text(session.device));
}

} // namespace
