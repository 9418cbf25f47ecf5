// plixa_banks read and write end to end: a backup under any name, replaced
// only by a complete one; a restore checked whole before a byte is sent,
// sent as the upload sends it, its answers shown, and read back.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/upload_cases.h"
#include "emulator/device_emulator.h"
#include "harness/default_banks.h"
#include "harness/missing_port.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

const std::string device_path = serial_device_path;

#define START_BANKS(session, ...)                                                                            \
    START_OR_SKIP(session, "plixa_banks", program_start{.arguments = std::vector<std::string>{__VA_ARGS__}})

// The names in the session's directory.
std::set<std::string> names_in(const program_session& session)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(session.directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The identity and time of a file, to tell that it was left alone.
struct file_stamp {
    ino_t inode = 0;
    long long seconds = 0;
    long nanoseconds = 0;
    bool operator==(const file_stamp&) const = default;
};

file_stamp stamp_of(const program_session& session, const std::string& name)
{
    struct stat status {};
    stat((session.directory + "/" + name).c_str(), &status);
    return {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// The emulated device refuses bank writes for the bank at this index, as a
// memory that cannot hold them.
void refuse_writes_to(device_emulator& device, int refused_index)
{
    device.refuse_bank_write = [refused_index](const device_emulator&, int index, const emulated_bank&) {
        return index == refused_index ? std::string("the memory is full") : std::string();
    };
}

TEST(PlixaBanksWrite, SendsWhatTheUploadSendsOneByteACall)
{
    for (const upload_rule_case& c : upload_rule_cases()) {
        program_session session;
        session.write_file("banks", c.file);
        START_OR_SKIP(session, "plixa_banks",
                      program_start{.arguments = {"write", "--no-verify", "banks"}, .traced = true});
        EXPECT_EQ(session.wait_for_exit(), 0) << c.what << session.errors;
        EXPECT_EQ(hex(session.device.received), hex(c.wire)) << c.what;
        EXPECT_EQ(session.device_write_calls(), one_call_per_byte(c.wire)) << c.what;
        EXPECT_EQ(session.file("banks"), c.file) << c.what;
    }
}

// A round trip through the simulator: the file written into its memory and
// read back under another name is the same file, byte for byte.
TEST(PlixaBanksWrite, ARoundTripThroughTheSimulatorGivesTheSameFile)
{
    std::string edited = banks_text({{76, {"@BF077Q2812", "RESTORED-77", "L9 G1 @SQR"}}});
    program_session write;
    write.write_file("edited", edited);
    START_OR_SKIP(write, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", program_path("plixa_banks"),
                                              "write", "edited"}});
    ASSERT_EQ(write.wait_for_exit(30), 0) << write.screen << write.errors;
    EXPECT_EQ(write.screen, "the device holds edited\n");

    program_session read;
    START_OR_SKIP(read, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", program_path("plixa_banks"),
                                              "read", "copy"},
                                .working_directory = write.directory});
    ASSERT_EQ(read.wait_for_exit(30), 0) << read.screen << read.errors;
    EXPECT_EQ(read.screen, "copy: 200 banks read, " + std::to_string(edited.size()) + " bytes\n");
    EXPECT_EQ(read.file("copy"), edited);
    EXPECT_EQ(names_in(read), (std::set<std::string>{"banks", "copy", "edited"}));
}

TEST(PlixaBanksWrite, RefusesAFileTheUploadWouldStopInBeforeAByteIsSent)
{
    const std::string defaults = banks_text({});
    std::size_t record_100 = 0;
    for (int line = 1; line < 100; ++line) {
        record_100 = defaults.find('\n', record_100) + 1;
    }
    const std::size_t record_101 = defaults.find('\n', record_100) + 1;
    const std::string malformed_100 =
        defaults.substr(0, record_100) + "100 @BF100Q00 SHORT L1\n" + defaults.substr(record_101);
    const struct {
        const char* what;
        std::string file;
        std::string message;
    } cases[] = {
        {"a malformed record 100", malformed_100, "malformed record on line 100"},
        {"a last record cut short", defaults.substr(0, defaults.size() - 1), "incomplete record on line 200"},
        {"a file too large", file_of(records_filling(200, 8193)), "file too large"},
        {"an empty file", "", "empty file"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        const auto banks_before = session.device.banks;
        session.write_file("banks", c.file);
        START_BANKS(session, "write", "banks");
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what;
        EXPECT_TRUE(session.errors.starts_with("plixa_banks: banks: " + c.message))
            << c.what << session.errors;
        EXPECT_TRUE(session.errors.ends_with("; nothing sent\n")) << c.what << session.errors;
        EXPECT_EQ(session.device.received, "") << c.what << ": the wire shows nothing";
        EXPECT_EQ(session.device.banks, banks_before) << c.what;
        EXPECT_EQ(session.screen, "") << c.what;
    }
}

// A bank the device refuses: its answer shown on standard error as it came,
// and the bank named by the read-back; --no-verify shows it and keeps 0.
TEST(PlixaBanksWrite, ABankWriteTheDeviceRefusesIsShownAndNamed)
{
    device_emulator defaults;
    fill_default_banks(defaults);
    const std::array<std::string, 3> written = {"@BF042Q9999", "CHANGED-42", "L1 G1 @SQR"};
    const std::string file = banks_text({{41, written}});
    const std::string refusal = "NOT WRITTEN: bank 042: the memory is full\n";
    const struct {
        const char* what;
        bool verify;
        int status;
        std::string report;
    } cases[] = {
        {"read back", true, 1,
         "bank 042, line 1:\n  device: \"" + defaults.banks[41].lines[0] + "\"\n  banks: \"@BF042Q9999\"\n" +
             "bank 042, line 2:\n  device: \"" + defaults.banks[41].lines[1] +
             "\"\n  banks: \"CHANGED-42\"\n" + "bank 042, line 3:\n  device: \"" +
             defaults.banks[41].lines[2] + "\"\n  banks: \"L1 G1 @SQR\"\n" +
             "the device differs from banks in 1 bank\n"},
        {"not read back", false, 0, "banks: 200 records sent, not read back\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        refuse_writes_to(session.device, 41);
        session.write_file("banks", file);
        if (c.verify) {
            START_BANKS(session, "write", "banks");
        } else {
            START_BANKS(session, "write", "--no-verify", "banks");
        }
        EXPECT_EQ(session.wait_for_exit(20), c.status) << c.what << session.errors;
        EXPECT_EQ(session.errors, refusal) << c.what;
        EXPECT_EQ(session.screen, c.report) << c.what;
        EXPECT_EQ(session.device.bank_writes_refused, 1) << c.what;
        EXPECT_EQ(session.device.banks_written, 199) << c.what;
    }
}

// How far the emulated device fell behind the line's rate in taking the
// first bytes the program sent: a bench held back by a loaded machine takes
// them late, and the device's answers come late with them.
class device_take_lag {
public:
    device_take_lag(program_session& session, std::size_t bytes) : bytes_(bytes)
    {
        session.line.on_traffic = [this](bool to_device, std::string_view taken) {
            if (!to_device || taken_ >= bytes_) {
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (taken_ == 0) {
                first_ = now;
            }
            taken_ += taken.size();
            if (taken_ >= bytes_) {
                last_ = now;
            }
        };
    }
    device_take_lag(const device_take_lag&) = delete;
    device_take_lag& operator=(const device_take_lag&) = delete;

    // Seconds beyond the line's time for the bytes; large when they were
    // never all taken.
    double seconds() const
    {
        if (taken_ < bytes_) {
            return 1e9;
        }
        return std::chrono::duration<double>(last_ - first_).count() - static_cast<double>(bytes_) / 5760.0;
    }

private:
    std::size_t bytes_;
    std::size_t taken_ = 0;
    std::chrono::steady_clock::time_point first_{};
    std::chrono::steady_clock::time_point last_{};
};

// The refusals of the last records come while the line still carries the
// upload's last bytes: on the paced line they are shown too, and none of
// them is taken for a bank's answer. write counts on the line's rate there,
// as a pseudo-terminal tells nothing of what its far end has taken: a run in
// which the bench fell behind that rate proves nothing, and is made again.
TEST(PlixaBanksWrite, AnswersToTheLastRecordsStayOutOfTheReadBack)
{
    const std::array<std::string, 3> written = {"@BF200Q9999", "CHANGED-200", "L1"};
    const std::string file = banks_text({{199, written}});
    // Each record's three lines with their CRs and the bank write command,
    // where the file has the number, three blanks and an LF.
    const std::size_t upload_bytes = file.size() + std::size_t{4} * 200;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        program_session session;
        fill_default_banks(session.device);
        refuse_writes_to(session.device, 199);
        session.write_file("banks", file);
        const device_take_lag lag(session, upload_bytes);
        session.pace.paced = true;
        START_BANKS(session, "write", "banks");
        const int status = session.wait_for_exit(20);
        if (lag.seconds() > 0.05) {
            continue;
        }
        EXPECT_EQ(status, 1) << session.errors;
        EXPECT_EQ(session.errors, "NOT WRITTEN: bank 200: the memory is full\n");
        EXPECT_TRUE(session.screen.starts_with("bank 200, line 1:\n")) << session.screen;
        EXPECT_TRUE(session.screen.ends_with("the device differs from banks in 1 bank\n")) << session.screen;
        return;
    }
    FAIL() << "in 5 attempts the bench could not keep the line's rate within 50 ms";
}

// Each failure of the device or the line ends within its limit, with its
// message and status 2, and the file as it was.
TEST(PlixaBanksWrite, ADeviceOrLineThatFailsEndsWithinItsLimitWith2)
{
    const std::string file = banks_text({});
    enum class fault { silent, hang_up_while_writing, hang_up_while_reading_back, takes_nothing };
    const struct {
        const char* what;
        fault kind;
        double most_seconds;
        std::string errors;
    } cases[] = {
        {"a silent device", fault::silent, 3,
         "plixa_banks: no answer within 0.5 s: " + device_path +
             "\nplixa_banks: banks: sent, but not read back: 0 of 200 banks had arrived\n"},
        {"a hang-up during the write", fault::hang_up_while_writing, 3, "plixa_banks: can't "},
        {"a hang-up during the read-back", fault::hang_up_while_reading_back, 3,
         "plixa_banks: can't read: " + device_path + "\nplixa_banks: banks: sent, but not read back: "},
        {"a line that takes no bytes", fault::takes_nothing, 9,
         "plixa_banks: can't write: " + device_path + "\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.device.faults.silent = c.kind == fault::silent;
        if (c.kind == fault::hang_up_while_writing) {
            session.line.faults.hang_up_after_received = 3000;
        }
        if (c.kind == fault::hang_up_while_reading_back) {
            // Within the replies of bank 200, which come only once the whole
            // burst has reached the device.
            session.line.faults.hang_up_after_sent = 6305;
        }
        session.write_file("banks", file);
        const auto start = std::chrono::steady_clock::now();
        START_BANKS(session, "write", "--timeout", "0.5", "banks");
        if (c.kind == fault::takes_nothing) {
            // As CTS held low: the write waiting for room, whether in the
            // records or in the read-back's requests, gives up after 5 s.
            ASSERT_TRUE(line_opened(session)) << c.what;
            session.stall_line(true);
        }
        EXPECT_EQ(session.wait_for_exit(15), 2) << c.what << session.errors;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, c.most_seconds) << c.what;
        EXPECT_TRUE(session.errors.starts_with(c.errors)) << c.what << ": " << session.errors;
        EXPECT_EQ(session.file("banks"), file) << c.what;
        EXPECT_EQ(names_in(session), std::set<std::string>{"banks"}) << c.what;
    }
}

// A transfer against a device that answers one byte at a time just within
// the time limit for its silence, or floods the line: how long it may take,
// and what its last errors hold and end with.
struct deadline_case {
    const char* what;
    std::vector<std::string> arguments;
    bool floods;
    double fewest_seconds, most_seconds;
    std::vector<std::string> errors_hold;
    std::string errors_end;
};

const std::string too_slow = "plixa_banks: device too slow, not done within ";

// Each case ends with status 2 within its time, the file as it was.
void expect_ends_by_the_deadline(const std::vector<deadline_case>& cases)
{
    const std::string file = banks_text({});
    for (const deadline_case& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.device.faults.floods = c.floods;
        // One byte every 0.2 s, well within the time limit of 1 s, so that a
        // bench held back a moment does not look silent.
        session.pace.paced = !c.floods;
        session.pace.out_bytes_per_second = 5;
        session.write_file("banks", file);
        const auto start = std::chrono::steady_clock::now();
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = c.arguments});
        EXPECT_EQ(session.wait_for_exit(20), 2) << c.what;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GT(seconds, c.fewest_seconds) << c.what;
        EXPECT_LT(seconds, c.most_seconds) << c.what;
        const std::string last_errors =
            session.errors.substr(session.errors.size() - std::min<std::size_t>(session.errors.size(), 300));
        for (const std::string& held : c.errors_hold) {
            EXPECT_NE(last_errors.find(held), std::string::npos) << c.what << ": " << last_errors;
        }
        EXPECT_TRUE(last_errors.ends_with(c.errors_end)) << c.what << ": " << last_errors;
        EXPECT_EQ(session.file("banks"), file) << c.what;
        EXPECT_EQ(names_in(session), std::set<std::string>{"banks"}) << c.what;
    }
}

// A readout's deadline: 2 s of quiet wait, then 4400 request and 8192 reply
// bytes at the line's rate, and the time limit of 1 s; for chosen banks,
// their requests and their share of the reply bytes.
TEST(PlixaBanksDeadline, ATrickleEndsReadAndVerifyByTheirDeadline)
{
    expect_ends_by_the_deadline({
        {"read",
         {"read", "--timeout", "1", "banks"},
         false,
         5,
         7.5,
         {too_slow + "5.2 s: " + device_path + "\nplixa_banks: banks: left as it was: "},
         " of 200 banks had arrived\n"},
        {"verify",
         {"verify", "--timeout", "1", "banks"},
         false,
         5,
         7.5,
         {too_slow + "5.2 s: " + device_path},
         "\n"},
        // Ten banks: 220 request bytes and their share of the 8192, 410.
        {"read of ten banks",
         {"read", "--timeout", "1", "--banks", "1-10", "banks"},
         false,
         2.6,
         4.5,
         {too_slow + "3.1 s: " + device_path + "\nplixa_banks: banks: left as it was: "},
         " of 10 banks had arrived\n"},
    });
}

// write's deadline adds the records' own bytes and the line-busy limit after
// them; a device that sends faster than the line's rate is 2 s ahead of it
// at once, and the line busy.
TEST(PlixaBanksDeadline, ATrickleOrAFloodEndsWriteByItsDeadline)
{
    expect_ends_by_the_deadline({
        {"write",
         {"write", "--timeout", "1", "banks"},
         false,
         8,
         11,
         {too_slow, " s: " + device_path + "\nplixa_banks: banks: sent, but not read back: "},
         " of 200 banks had arrived\n"},
        {"write of ten banks",
         {"write", "--timeout", "1", "--banks", "1-10", "banks"},
         false,
         4.5,
         7,
         {too_slow + "5.2 s: " + device_path + "\nplixa_banks: banks: sent, but not read back: "},
         " of 10 banks had arrived\n"},
        // How many records went out before the flood was found depends on
        // how fast the bench floods.
        {"write into a flood",
         {"write", "--no-verify", "banks"},
         true,
         0,
         3,
         {"\nplixa_banks: line busy: " + device_path + "\nplixa_banks: banks: "},
         "\n"},
    });
}

TEST(PlixaBanksRead, ReplacesOnlyFileAndOnlyWithACompleteRestorableBackup)
{
    const std::string old_backup = "001 ABCDEFGHIJK LM NOP\n";
    const std::string partial = "kept as it is";
    for (const std::string name : {"backup", "plixa_memorybank"}) {
        program_session session;
        fill_default_banks(session.device);
        session.write_file(name, old_backup);
        session.write_file("plixa_memorybank.partial", partial);
        const file_stamp partial_before = stamp_of(session, "plixa_memorybank.partial");
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = {"read", name}, .traced = true});
        session.type("DU\n");
        EXPECT_EQ(session.wait_for_exit(), 0) << name << session.errors;
        EXPECT_EQ(session.file(name), bank_file_text(session.device)) << name;
        EXPECT_EQ(session.device.received.size(), 4400u) << name << ": the request burst, nothing else";
        EXPECT_EQ(session.device_write_calls(), one_call_per_byte(session.device.received)) << name;
        EXPECT_EQ(session.keys_unread(), 3u) << name << ": no key read";
        EXPECT_NE(session.terminal_settings().c_lflag & ICANON, 0u) << name << ": the terminal left alone";
        EXPECT_NE(session.line_settings().c_cflag & CRTSCTS, 0u) << name << ": RTS/CTS on";
        EXPECT_EQ(session.file("plixa_memorybank.partial"), partial) << name;
        EXPECT_EQ(stamp_of(session, "plixa_memorybank.partial"), partial_before) << name;
        EXPECT_EQ(names_in(session), (std::set<std::string>{name, "plixa_memorybank.partial"})) << name;
        EXPECT_EQ(session.errors, "") << name;
    }
}

TEST(PlixaBanksRead, LeavesFileAsItWasAndSaysWhy)
{
    const std::string old_backup = "001 ABCDEFGHIJK LM NOP\n";
    const struct {
        const char* what;
        void (*device)(device_emulator& device);
        int status;
        std::string errors;
    } cases[] = {
        {"a line 1 of 10 bytes in bank 005",
         [](device_emulator& device) { device.banks[4].lines[0] = "@BF005Q000"; }, 1,
         "plixa_banks: backup: left as it was: bank 005 could not be sent back as the device answered it: "
         "line 1 is 10 bytes, not 11\n"},
        {"a blank in line 2 of banks 007 and 009",
         [](device_emulator& device) {
             device.banks[6].lines[1] = "A B";
             device.banks[8].lines[1] = "C D";
         },
         1,
         "plixa_banks: backup: left as it was: bank 007 could not be sent back as the device answered it: "
         "line 2 holds a blank (and 1 more bank)\n"},
        {"CR LF line ends", [](device_emulator& device) { device.faults.crlf = true; }, 1,
         "plixa_banks: backup: left as it was: bank 001 could not be sent back as the device answered it: "
         "line 1 is 12 bytes, not 11; line 1 holds a CR; line 2 holds a CR; line 3 holds a CR "
         "(and 199 more banks)\n"},
        {"banks longer than a memory bank file holds",
         [](device_emulator& device) {
             for (emulated_bank& bank : device.banks) {
                 bank.lines[2] += " WITH A LONGER TAIL";
             }
         },
         1,
         "plixa_banks: backup: left as it was: the device's banks are more than a memory bank file can hold: "
         "over 8192 bytes\n"},
        {"a silent device", [](device_emulator& device) { device.faults.silent = true; }, 2,
         "plixa_banks: no answer within 0.5 s: " + device_path +
             "\nplixa_banks: backup: left as it was: 0 of 200 banks had arrived\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        c.device(session.device);
        session.write_file("backup", old_backup);
        const file_stamp before = stamp_of(session, "backup");
        START_BANKS(session, "read", "--timeout", "0.5", "backup");
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.what;
        EXPECT_EQ(session.errors, c.errors) << c.what;
        EXPECT_EQ(session.screen, "") << c.what;
        EXPECT_EQ(session.file("backup"), old_backup) << c.what;
        EXPECT_EQ(stamp_of(session, "backup"), before) << c.what;
        EXPECT_EQ(names_in(session), std::set<std::string>{"backup"}) << c.what;
    }
}

TEST(PlixaBanksRead, AHangUpPartWayNamesTheBanksThatArrived)
{
    program_session session;
    fill_default_banks(session.device);
    // Within the replies of bank 200, which come only once the whole burst
    // has reached the device.
    session.line.faults.hang_up_after_sent = 6305;
    START_BANKS(session, "read", "backup");
    EXPECT_EQ(session.wait_for_exit(), 2);
    // How many the program had read when the line went away depends on its
    // pace; those still on the line are lost with it.
    const std::string lead =
        "plixa_banks: can't read: " + device_path + "\nplixa_banks: backup: left as it was: ";
    const std::string tail = " of 200 banks had arrived\n";
    ASSERT_TRUE(session.errors.starts_with(lead) && session.errors.ends_with(tail)) << session.errors;
    const std::string count =
        session.errors.substr(lead.size(), session.errors.size() - lead.size() - tail.size());
    EXPECT_TRUE(!count.empty() && count.size() <= 3 &&
                count.find_first_not_of("0123456789") == std::string::npos && std::stoi(count) < 200)
        << session.errors;
    EXPECT_FALSE(session.file_exists("backup"));
    EXPECT_TRUE(names_in(session).empty());
}

TEST(PlixaBanksRead, AFileThatCannotTakeTheBackupIsRefusedBeforeTheDeviceIsRead)
{
    // A name the file system takes, to which the new file's hidden name
    // beside it adds too much.
    const std::string long_name(250, 'b');
    const struct {
        const char* what;
        std::string name;
        std::string errors;
    } cases[] = {
        {"a directory", "backup", "plixa_banks: backup: can't write file: not a regular file\n"},
        {"a name too long for the new file beside it", long_name,
         "plixa_banks: " + long_name + ": can't write file: File name too long\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        std::filesystem::create_directory(session.directory + "/backup");
        START_BANKS(session, "read", c.name);
        EXPECT_EQ(session.wait_for_exit(), 2) << c.what;
        EXPECT_EQ(session.errors, c.errors) << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
        EXPECT_EQ(names_in(session), std::set<std::string>{"backup"}) << c.what;
    }
}

// How a test holds a file, as another program would.
enum class hold { none, flock, record_lock };

// Holds a file locked, as the hold says, for as long as it lives.
struct held_lock {
    int descriptor = -1;
    held_lock(const std::string& path, hold kind)
    {
        descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock whole_file {};
        whole_file.l_type = F_WRLCK;
        whole_file.l_whence = SEEK_SET;
        if (kind == hold::record_lock) {
            fcntl(descriptor, F_SETLK, &whole_file);
        } else if (kind == hold::flock) {
            flock(descriptor, LOCK_EX | LOCK_NB);
        }
    }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;
    ~held_lock() { close(descriptor); }
};

// A download's working file, in its own folder or another, and a file that
// another program holds locked, by either kind of lock: refused before the
// device is touched, and left as it was.
TEST(PlixaBanksRead, AFileThatIsAnotherProgramsWorkingFileIsBusy)
{
    const std::string old_file = "001 ABCDEFGHIJK LM NOP\n";
    const std::string working = "file busy: a download's working file\n";
    const std::string locked = "file busy: another program holds it locked\n";
    const struct {
        const char* what;
        std::string name;
        hold held;
        std::string errors;
    } cases[] = {
        {"a partial file no download holds", "plixa_memorybank.partial", hold::none,
         "plixa_banks: plixa_memorybank.partial: " + working},
        {"a partial file in another folder", "other/plixa_memorybank.partial", hold::none,
         "plixa_banks: other/plixa_memorybank.partial: " + working},
        {"a file held by flock", "backup", hold::flock, "plixa_banks: backup: " + locked},
        {"a file held by a record lock", "backup", hold::record_lock, "plixa_banks: backup: " + locked},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        std::filesystem::create_directory(session.directory + "/other");
        session.write_file(c.name, old_file);
        const file_stamp before = stamp_of(session, c.name);
        const held_lock lock(session.directory + "/" + c.name, c.held);
        START_BANKS(session, "read", c.name);
        EXPECT_EQ(session.wait_for_exit(), 2) << c.what;
        EXPECT_EQ(session.errors, c.errors) << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
        EXPECT_EQ(session.file(c.name), old_file) << c.what;
        EXPECT_EQ(stamp_of(session, c.name), before) << c.what;
    }
}

// read beside a download under way: the partial file it captures into is
// refused, and the download goes on with it.
TEST(PlixaBanksRead, RefusesThePartialFileOfADownloadUnderWay)
{
    program_session download;
    download.device.faults.silent = true;
    START_OR_SKIP(download, "plixa_load", program_start{});
    ASSERT_TRUE(download.wait_for_screen("TAB"));
    download.type("D");
    ASSERT_TRUE(download.wait_for_received(4400));

    program_session read;
    fill_default_banks(read.device);
    START_OR_SKIP(read, "plixa_banks",
                  program_start{.arguments = {"read", "plixa_memorybank.partial"},
                                .working_directory = download.directory});
    EXPECT_EQ(read.wait_for_exit(), 2);
    EXPECT_EQ(read.errors, "plixa_banks: plixa_memorybank.partial: file busy: a download's working file\n");
    EXPECT_EQ(read.device.received, "") << "nothing read";

    download.device.output = "A\nB\nC\n";
    ASSERT_TRUE(download.wait_for_line_drained());
    download.type("\t");
    EXPECT_EQ(download.wait_for_exit(), 0);
    EXPECT_EQ(download.file("plixa_memorybank.partial"), "001 A B C\n002 ");
    EXPECT_FALSE(download.file_exists("plixa_memorybank"));
}

// The hidden temporary names beside FILE in the session's directory.
std::set<std::string> temporary_names(const program_session& session, const std::string& file)
{
    std::set<std::string> names;
    for (const std::string& name : names_in(session)) {
        if (name.starts_with("." + file + ".")) {
            names.insert(name);
        }
    }
    return names;
}

// Whether a temporary file beside FILE holds the text, as it does once
// written and while it is synced.
bool temporary_holds(const program_session& session, const std::string& file, const std::string& text)
{
    for (const std::string& name : temporary_names(session, file)) {
        if (session.file(name) == text) {
            return true;
        }
    }
    return false;
}

// An ending signal while the banks arrive, or while the new backup is synced
// to disk, which is held for a while: the new file is removed, FILE is left
// as it was, and the program ends by that signal.
TEST(PlixaBanksRead, AnEndingSignalLeavesNoTemporaryFileAndEndsTheProgramByIt)
{
    const std::string old_backup = "001 ABCDEFGHIJK LM NOP\n";
    for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        for (const bool while_synced : {true, false}) {
            const std::string what = std::string(strsignal(signal_number)) +
                                     (while_synced ? " while synced" : " while the banks arrive");
            program_session session;
            fill_default_banks(session.device);
            session.device.faults.silent = !while_synced;
            session.write_file("backup", old_backup);
            const std::string text = bank_file_text(session.device);
            START_OR_SKIP(session, "plixa_banks",
                          program_start{.arguments = {"read", "--timeout", "30", "backup"},
                                        .traced = while_synced,
                                        .fsync_delay_milliseconds = while_synced ? 1500 : 0});
            if (while_synced) {
                ASSERT_TRUE(session.wait_until([&] { return temporary_holds(session, "backup", text); }))
                    << what << session.errors;
                session.kill_traced_program(signal_number);
            } else {
                ASSERT_TRUE(session.wait_for_received(4400)) << what;
                ASSERT_TRUE(session.wait_until([&] { return !temporary_names(session, "backup").empty(); }))
                    << what;
                session.kill_program(signal_number);
            }
            EXPECT_EQ(session.wait_for_exit(), 128 + signal_number) << what << session.errors;
            EXPECT_EQ(session.ending_signal(), signal_number) << what;
            EXPECT_EQ(names_in(session), std::set<std::string>{"backup"}) << what;
            EXPECT_EQ(session.file("backup"), old_backup) << what;
        }
    }
}

TEST(PlixaBanksReadWrite, APortThatCannotBeOpenedIsNamedWithItsReasonOnOneLine)
{
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        bool missing_node; // else a node that no open succeeds on
        std::string reason;
    } cases[] = {
        {"read, with no node at the device path",
         {"read", "banks"},
         true,
         "there is no port at " + device_path + ": \"plixa_port --list\" shows the ports there are"},
        {"write, on a node that cannot be opened", {"write", "banks"}, false, "No such device or address"},
    };
    const std::string file = banks_text({});
    for (const auto& c : cases) {
        program_session session;
        session.write_file("banks", file);
        if (c.missing_node) {
            START_PATH_OR_SKIP(
                session, "/usr/bin/unshare",
                program_start{.arguments = without_device_node(program_path("plixa_banks"), c.arguments)});
        } else {
            START_OR_SKIP(session, "plixa_banks",
                          program_start{.arguments = c.arguments, .line = line_state::unopenable_node});
        }
        EXPECT_EQ(session.wait_for_exit(), 2) << c.what;
        EXPECT_EQ(session.errors, "plixa_banks: can't open: " + device_path + ": " + c.reason + "\n")
            << c.what;
        EXPECT_EQ(session.file("banks"), file) << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
    }
}

TEST(PlixaBanksReadWrite, TheCommandLineNamesWhatIsWrongWith2)
{
    const struct {
        std::vector<std::string> arguments;
        std::string errors;
    } cases[] = {
        {{"read"}, "plixa_banks: read: one FILE is needed\n"},
        {{"write"}, "plixa_banks: write: one FILE is needed\n"},
        {{"read", "a", "b"}, "plixa_banks: read: one FILE is needed\n"},
        {{"read", ""}, "plixa_banks: read: a FILE name cannot be empty\n"},
        {{"read", "--no-verify", "a"}, "plixa_banks: read: unknown option '--no-verify'\n"},
        {{"write", "--timeout", "0", "a"},
         "plixa_banks: --timeout takes a number of seconds above 0 and at most 3600, not '0'\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = c.arguments});
        EXPECT_EQ(session.wait_for_exit(), 2) << c.arguments.front();
        EXPECT_EQ(session.errors, c.errors + "Try 'plixa_banks --help' for more information.\n");
        EXPECT_EQ(session.device.received, "");
    }
}

// On a terminal, one line counts the banks written and read back, rewritten
// in place; a device's answer during the write starts a line of its own.
TEST(PlixaBanksWrite, ShowsItsProgressOnATerminalOnOneLine)
{
    program_session session;
    fill_default_banks(session.device);
    refuse_writes_to(session.device, 99);
    session.write_file("banks", banks_text({{99, {"@BF100Q9999", "CHANGED-100", "L1"}}}));
    const std::string command = "exec " + program_path("plixa_banks") + " write banks 2>&1";
    START_PATH_OR_SKIP(session, "/bin/sh", program_start{.arguments = {"-c", command}});
    EXPECT_EQ(session.wait_for_exit(20), 1) << session.screen;
    const std::string& screen = session.screen;
    EXPECT_TRUE(
        screen.starts_with("\rplixa_banks: banks written: 0 of 200\rplixa_banks: banks written: 1 of 200"))
        << hex(screen.substr(0, 80));
    const std::size_t refusal = screen.find("\nNOT WRITTEN: bank 100: the memory is full\n\rplixa_banks: ");
    EXPECT_NE(refusal, std::string::npos) << screen;
    EXPECT_NE(screen.find("\rplixa_banks: banks written: 200 of 200, read back: 0 of 200"),
              std::string::npos);
    EXPECT_NE(
        screen.find("\rplixa_banks: banks written: 200 of 200, read back: 200 of 200\nbank 100, line 1:\n"),
        std::string::npos)
        << screen;
    EXPECT_TRUE(screen.ends_with("the device differs from banks in 1 bank\n")) << screen;
    EXPECT_EQ(screen.find('\n'), refusal) << "no line ends but around the device's answer and at the end";
}

// Each record the upload stops at is named with the rule it breaks, the
// bytes counted where a count tells it, by check and by write alike.
TEST(PlixaBanksReasons, EachRecordTheUploadStopsAtIsNamedWithTheRuleItBreaks)
{
    const std::vector<std::string> reasons = {
        "no blank after the 11 bytes of setting line 1, but a CR",
        "a CR in setting line 2, its byte 2",
        "a CR in setting line 1, its byte 6",
        "a CR in setting line 3, its byte 3",
        "setting line 1 is 5 bytes before the line feed, not 11",
        "no blank after the 11 bytes of setting line 1, but 'L'",
        "no blank after the 11 bytes of setting line 1, but 'L'",
        "no blank after the record number, but 'x'",
        "no blank after the 11 bytes of setting line 1, but '*'",
        "no blank ends setting line 2 in the 2 bytes before the line feed",
        "a CR in the record number, its byte 1",
        "a CR in the record number, its byte 3",
        "an LF in the record number, its byte 2",
        "an LF in the record number, its byte 3",
    };
    const std::vector<upload_malformed_case> cases = upload_malformed_cases();
    ASSERT_EQ(cases.size(), reasons.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const upload_malformed_case& c = cases[index];
        const std::string words = "malformed record on line 2: " + reasons[index];
        program_session check;
        check.write_file("banks", file_around(c));
        START_BANKS(check, "check", "banks");
        EXPECT_EQ(check.wait_for_exit(), 1) << c.what;
        EXPECT_TRUE(check.screen.starts_with("banks: U sends 1 record, then stops: " + words + "\n"))
            << c.what << ": " << check.screen;
        program_session write;
        write.write_file("banks", file_around(c));
        START_BANKS(write, "write", "banks");
        EXPECT_EQ(write.wait_for_exit(), 1) << c.what;
        EXPECT_EQ(write.errors, "plixa_banks: banks: " + words + "; nothing sent\n") << c.what;
        EXPECT_EQ(write.device.received, "") << c.what;
    }
    const struct {
        std::string file;
        std::string words;
    } cut_short[] = {
        {good_record + "00", "incomplete record on line 2: the file ends 2 bytes into the record number"},
        {good_record + "002 ABCDEFGHIJK LM NOP",
         "incomplete record on line 2: the file ends 22 bytes into the record, before its line feed"},
        {"002 ABCDEFGHIJK\n", "malformed record on line 1: no blank after the 11 bytes of setting line 1, "
                              "but the line feed"},
        {"002\n", "malformed record on line 1: the line feed comes right after the record number"},
    };
    for (const auto& c : cut_short) {
        program_session check;
        check.write_file("banks", c.file);
        START_BANKS(check, "check", "banks");
        EXPECT_EQ(check.wait_for_exit(), 1) << c.words;
        EXPECT_NE(check.screen.find("then stops: " + c.words + "\n"), std::string::npos) << check.screen;
    }
}

// The records of the given banks, as their lines stand in the file.
std::string records_of_banks(const std::string& file, const std::vector<std::string>& numbers)
{
    std::string records;
    for (std::size_t start = 0; start < file.size();) {
        const std::size_t end = file.find('\n', start) + 1;
        if (std::find(numbers.begin(), numbers.end(), file.substr(start, 3)) != numbers.end()) {
            records += file.substr(start, end - start);
        }
        start = end;
    }
    return records;
}

// The bank requests of the given banks, in their order.
std::string requests_for(const std::vector<std::string>& numbers)
{
    std::string requests;
    for (const std::string& number : numbers) {
        requests += "*KRB" + number + "\r?BF\r?RSF\r?RSM\r";
    }
    return requests;
}

TEST(PlixaBanksChosen, ReadRequestsOnlyTheChosenBanksAndNumbersEachWithItsOwn)
{
    const std::vector<std::string> chosen = {"001", "002", "003", "042", "200"};
    for (const std::string list : {"1-3,42,200", "200,042,001-003,2"}) {
        program_session session;
        fill_default_banks(session.device);
        START_OR_SKIP(session, "plixa_banks",
                      program_start{.arguments = {"read", "--banks", list, "part"}, .traced = true});
        ASSERT_EQ(session.wait_for_exit(), 0) << list << session.errors;
        const std::string expected = records_of_banks(bank_file_text(session.device), chosen);
        EXPECT_EQ(session.file("part"), expected) << list;
        EXPECT_EQ(session.screen, "part: 5 banks read, " + std::to_string(expected.size()) + " bytes\n");
        EXPECT_EQ(session.device.received, requests_for(chosen)) << list;
        EXPECT_EQ(session.device_write_calls(), one_call_per_byte(session.device.received)) << list;
        EXPECT_EQ(session.errors, "") << list;

        program_session check;
        START_OR_SKIP(check, "plixa_banks",
                      program_start{.arguments = {"check", "part"}, .working_directory = session.directory});
        EXPECT_EQ(check.wait_for_exit(), 0) << list << check.screen;
        EXPECT_TRUE(check.screen.starts_with("part: U sends every record\n  records sent: 5\n"))
            << check.screen;
    }
}

// write --banks 42 of a whole backup that differs from the device in two
// banks: only bank 042's record goes out, only bank 042 changes, and only
// bank 042 is read back.
TEST(PlixaBanksChosen, WriteSendsOnlyTheChosenRecordsAndChangesNothingElse)
{
    const plain_record bank_042 = {"042", "XBF042Q9999", "CHANGED-42", "L1 G1 XSQR"};
    const std::string file = banks_text(
        {{41, {bank_042.first, bank_042.second, bank_042.third}}, {9, {"XBF010Q0000", "NOT-10", "L0"}}});
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string wire;
        std::string screen;
    } cases[] = {
        {"read back",
         {"write", "--banks", "42", "banks"},
         wire_of({bank_042}) + requests_for({"042"}),
         "the device holds banks\n"},
        {"not read back",
         {"write", "--no-verify", "--banks=042", "banks"},
         wire_of({bank_042}),
         "banks: 1 records sent, not read back\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        auto expected = session.device.banks;
        expected[41].lines = {bank_042.first, bank_042.second, bank_042.third};
        session.write_file("banks", file);
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = c.arguments, .traced = true});
        EXPECT_EQ(session.wait_for_exit(), 0) << c.what << session.errors;
        EXPECT_EQ(session.screen, c.screen) << c.what;
        EXPECT_EQ(session.device.received, c.wire) << c.what;
        EXPECT_EQ(session.device_write_calls(), one_call_per_byte(c.wire)) << c.what;
        EXPECT_EQ(session.device.banks, expected) << c.what << ": bank 042 changed, and no other";
        EXPECT_EQ(session.device.banks_written, 1) << c.what;
        EXPECT_EQ(session.file("banks"), file) << c.what;
    }
}

// write refuses, as a file it cannot send (1), and verify as a file it
// cannot compare (2), a file that lacks a bank chosen: no byte goes out.
TEST(PlixaBanksChosen, AFileThatLacksAChosenBankIsRefusedBeforeAByteIsSent)
{
    const std::string whole = banks_text({});
    const std::string lacks_042_043 =
        whole.substr(0, whole.find("\n042 ") + 1) + whole.substr(whole.find("\n044 ") + 1);
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string errors;
    } cases[] = {
        {{"write", "--banks", "42", "banks"}, 1, "plixa_banks: banks: no record of bank 042; nothing sent\n"},
        {{"write", "--no-verify", "--banks", "1,40-45,200", "banks"},
         1,
         "plixa_banks: banks: no record of bank 042-043; nothing sent\n"},
        {{"verify", "--banks", "43,100", "banks"},
         2,
         "plixa_banks: banks: no record of bank 043; nothing compared\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        const auto banks_before = session.device.banks;
        session.write_file("banks", lacks_042_043);
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = c.arguments});
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.errors;
        EXPECT_EQ(session.errors, c.errors);
        EXPECT_EQ(session.screen, "");
        EXPECT_EQ(session.device.received, "") << c.errors << ": the wire shows nothing";
        EXPECT_EQ(session.device.banks, banks_before) << c.errors;
    }
}

// The device differs from the file in banks 010 and 042: verify of other
// banks finds nothing, and of those banks names them alone; each time only
// the chosen banks are requested.
TEST(PlixaBanksChosen, VerifyReadsAndComparesOnlyTheChosenBanks)
{
    device_emulator defaults;
    fill_default_banks(defaults);
    const struct {
        std::string list;
        std::vector<std::string> requested;
        int status;
        std::vector<std::string> named;
    } cases[] = {
        {"1-9,200", {"001", "002", "003", "004", "005", "006", "007", "008", "009", "200"}, 0, {}},
        {"42", {"042"}, 1, {"042"}},
        {"10,42,43", {"010", "042", "043"}, 1, {"010", "042"}},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.device.banks[9].lines[1] = "DEVICE-10";
        session.device.banks[41].lines[1] = "DEVICE-42";
        session.write_file("banks", banks_text({}));
        START_BANKS(session, "verify", "--banks", c.list, "banks");
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.list << session.errors;
        EXPECT_EQ(session.device.received, requests_for(c.requested)) << c.list;
        std::string expected;
        for (const std::string& bank : c.named) {
            const int index = bank == "010" ? 9 : 41;
            expected += "bank " + bank + ", line 2:\n  device: \"" + session.device.banks[index].lines[1] +
                        "\"\n  banks: \"" + defaults.banks[index].lines[1] + "\"\n";
        }
        expected += c.named.empty() ? "the device holds banks\n"
                                    : "the device differs from banks in " + std::to_string(c.named.size()) +
                                          " bank" + (c.named.size() == 1 ? "" : "s") + "\n";
        EXPECT_EQ(session.screen, expected) << c.list;
    }
}

} // namespace
