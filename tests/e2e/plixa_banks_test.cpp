// plixa_banks end to end: check against the upload itself, show and diff of
// files, and verify against a device on the emulated line and on plixa_sim.
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "e2e/upload_cases.h"
#include "emulator/device_emulator.h"
#include "harness/default_banks.h"
#include "harness/device_stream_gaps.h"
#include "harness/plixa_load_screens.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

using namespace std::string_literals;

// Both the name under which place_file puts the case's file and the name that plixa_load's ERROR
// line and check's output are parsed by. Tests that give check or verify no FILE argument depend
// on it being the default name.
const std::string bank_file = "plixa_memorybank";
// A std::string, so that the expected messages below can be joined with + around it.
const std::string device_path = serial_device_path;

// Starts plixa_banks with these arguments.
#define START_BANKS(session, ...)                                                                            \
    START_OR_SKIP(session, "plixa_banks", program_start{.arguments = std::vector<std::string>{__VA_ARGS__}})

// What the upload and check say about one file.
struct verdict {
    // Starts as failed, so a verdict returned early counts as started only once session.start has
    // said so. The caller hands this and failure to STARTED_OR_SKIP.
    start_result started = start_result::failed;
    std::string failure; // why the program did not start, or did not show its menu
    // Stays at -1 when the program was not followed to its exit, for instance when the menu did
    // not appear. The comparison test asserts a status of 0 or more before it compares anything
    // else, so such a run cannot pass as agreement.
    int status = -1;
    std::string words; // the reason it refuses or stops, "" when every record goes out
    // -1 means that no count was found. An upload that ran to its exit counts from 0, so output of
    // check that matches none of the forms known to check_verdict cannot equal it by accident.
    long sent = -1;    // the records that go out before it stops
};

// Puts the file where the case says, in the session's directory.
void place_file(program_session& session, upload_file_kind kind, const std::string& file)
{
    // A kind other than these three creates nothing, and the program then runs in a directory
    // without the file.
    if (kind == upload_file_kind::directory) {
        std::filesystem::create_directory(session.directory + "/" + bank_file);
    } else if (kind == upload_file_kind::fifo) {
        // Nobody opens the other end of this fifo, so a program that opened it for reading in the
        // ordinary blocking way would wait for a writer and not exit.
        mkfifo((session.directory + "/" + bank_file).c_str(), 0600);
    } else if (kind == upload_file_kind::contents) {
        session.write_file(bank_file, file);
    }
}

// U on the bench: its status, its ERROR line's words and the bank writes sent.
verdict upload_verdict(upload_file_kind kind, const std::string& file)
{
    // The session is local to the call, so its directory and its device serve this one run, and
    // the bytes counted below come from this upload alone.
    verdict result;
    program_session session;
    place_file(session, kind, file);
    result.started = session.start(program_path("plixa_load"), program_start{}, result.failure);
    if (result.started != start_result::started) {
        return result;
    }
    // The key may be typed only once the menu is on the screen and the program is ready for input.
    // On failure the status is still -1, and failure carries what the program printed instead.
    if (!session.wait_for_screen(menu) || !session.wait_until_ready()) {
        result.failure = "plixa_load did not show its menu: " + session.screen + session.errors;
        return result;
    }
    session.type("U");
    result.status = session.wait_for_exit();
    // The last ERROR line counts, found with the line feed before it so that the same word inside
    // a line does not match. The searched text is 8 bytes long, hence error + 8. The words run
    // from there to the last ": plixa_memorybank", so "\nERROR: some reason: plixa_memorybank"
    // gives "some reason". Without an ERROR line the words stay empty, which stands for a file
    // sent whole.
    const std::size_t error = session.screen.rfind("\nERROR: ");
    if (error != std::string::npos) {
        const std::size_t start = error + 8;
        result.words = session.screen.substr(start, session.screen.rfind(": " + bank_file) - start);
    }
    // Counted after the exit, when the device has received what it is going to receive. One "*KWB"
    // stands for one bank write, and an upload that was refused before its first record leaves 0.
    result.sent = 0;
    for (std::size_t at = session.device.received.find("*KWB"); at != std::string::npos;
         at = session.device.received.find("*KWB", at + 1)) {
        ++result.sent;
    }
    return result;
}

// check on the same file: its status, its words and the records it says go
// out. The line it names for a record cut short, which plixa_load does not
// name, is left out of the words.
verdict check_verdict(upload_file_kind kind, const std::string& file)
{
    verdict result;
    program_session session;
    place_file(session, kind, file);
    // No FILE is passed, so check reads plixa_memorybank by default, the same file that U reads.
    result.started =
        session.start(program_path("plixa_banks"), program_start{.arguments = {"check"}}, result.failure);
    if (result.started != start_result::started) {
        return result;
    }
    result.status = session.wait_for_exit();
    // The verdict is read from the first line of the output. If the output has no line feed, find
    // returns npos and substr takes the whole of it.
    const std::string first_line = session.screen.substr(0, session.screen.find('\n'));
    const std::string stops = ", then stops: ";
    const std::string nothing = bank_file + ": U sends nothing: ";
    // plixa_load's words, without the rule that check adds after them.
    const auto without_rule = [](const std::string& words) { return words.substr(0, words.find(": ")); };
    // Four forms of output are told apart here: nothing sent, stopped part-way, every record sent,
    // and a file that could not be read, which is reported on standard error. Output of another
    // form leaves sent at -1 and the words empty, so the comparison with the upload fails instead
    // of passing unnoticed.
    if (first_line.starts_with(nothing)) {
        result.words = without_rule(first_line.substr(nothing.size()));
        result.sent = 0;
    } else if (first_line.find(stops) != std::string::npos) {
        result.words = without_rule(first_line.substr(first_line.find(stops) + stops.size()));
        if (result.words.starts_with("incomplete record on line ")) {
            result.words = "incomplete record";
        }
        // std::stol reads the digits after "U sends " and stops at the first other character, so
        // the words that follow the number need no cutting. It throws if no digit stands there.
        result.sent = std::stol(first_line.substr((bank_file + ": U sends ").size()));
    } else if (first_line == bank_file + ": U sends every record") {
        // The count is in a later line of the report here, so the whole screen is searched.
        // "records sent: " is 14 bytes long, and stol stops at the line feed after the number.
        result.sent = std::stol(session.screen.substr(session.screen.find("records sent: ") + 14));
    } else if (session.errors.starts_with("plixa_banks: " + bank_file + ": ")) {
        // 13 is the length of "plixa_banks: " and 2 that of the ": " after the file name. What is
        // left is cut at the first colon or line feed: "can't open file: No such file or
        // directory" becomes "can't open file", without the system's reason.
        const std::string message = session.errors.substr(13 + bank_file.size() + 2);
        result.words = message.substr(0, message.find_first_of(":\n"));
        result.sent = 0;
    }
    return result;
}

// Runs plixa_load and plixa_banks on the same bytes in separate sessions and compares the two
// verdicts. The expected words and counts come from the upload's own run, so a change in how
// plixa_load reads a file shows up here as a disagreement with check.
TEST(PlixaBanks, CheckAgreesWithTheUploadOnEveryFileOfItsTable)
{
    // The name in what is more than a label for failures: the set below picks cases out by it.
    struct file_case {
        std::string what;
        upload_file_kind kind;
        std::string file;
    };
    // The first file has a record for each of the 200 banks and is as large as an upload takes,
    // 8192 bytes. The second has more records than there are banks but only 250 * 30 = 7500 bytes,
    // so its size alone does not get it refused.
    std::vector<file_case> files = {
        {"200 records filling the image", upload_file_kind::contents, file_of(records_filling(200, 8192))},
        {"250 records", upload_file_kind::contents, file_of(records_filling(250, std::size_t{250} * 30))},
    };
    for (const upload_rule_case& c : upload_rule_cases()) {
        files.push_back({c.what, upload_file_kind::contents, c.file});
    }
    // These cases bring their own kind, since some refusals come from what stands under the file's
    // name and not from its contents.
    for (const upload_refusal_case& c : upload_refusal_cases()) {
        files.push_back({c.what, c.kind, c.file});
    }
    for (const upload_malformed_case& c : upload_malformed_cases()) {
        files.push_back({c.what, upload_file_kind::contents, file_around(c)});
    }
    // The entries must match the what of their cases letter for letter. A case renamed in its
    // table but not here would be expected to end with the upload's own status, and its EXPECT_EQ
    // on the status would fail.
    const std::set<std::string> numbers_outside_the_banks = {
        "250 records",
        "'@' anywhere goes out as '*'",
        "records out of order and above 200, each with its own number",
        "a record number other than digits is sent as it stands",
    };
    for (const file_case& c : files) {
        const verdict upload = upload_verdict(c.kind, c.file);
        // Start failures are dealt with before the status is asserted, so a machine on which the
        // programs cannot run is told apart from a program that ran and went wrong.
        STARTED_OR_SKIP(upload.started, upload.failure);
        ASSERT_GE(upload.status, 0) << c.what << ": " << upload.failure;
        const verdict check = check_verdict(c.kind, c.file);
        STARTED_OR_SKIP(check.started, check.failure);
        ASSERT_GE(check.status, 0) << c.what;
        EXPECT_EQ(check.words, upload.words) << c.what;
        EXPECT_EQ(check.sent, upload.sent) << c.what;
        // U goes out whole (0) or not (1); check cannot read what U cannot open (2).
        // A file that U sends whole but whose numbers name no bank of 001 to
        // 200 is not a sound backup: the device refuses those bank writes.
        const bool unreadable = c.kind != upload_file_kind::contents;
        const bool device_refuses_some = numbers_outside_the_banks.contains(c.what);
        // The order of the choice matters. A file that cannot be read gives 2 whatever the upload
        // returned, then numbers that name no bank give 1 although the upload sent the file whole,
        // and what remains has to match the upload's own status.
        EXPECT_EQ(check.status, unreadable ? 2 : device_refuses_some ? 1 : upload.status) << c.what;
    }
}

TEST(PlixaBanks, CheckReportsWhatTheFileNamesAndHowLongTheUploadTakes)
{
    program_session session;
    session.write_file("banks", "150 ABCDEFGHIJK X Y\n002 ABCDEFGHIJK LM NOP\n0x0 ABCDEFGHIJK A B\n"
                                "150 ABCDEFGHIJK Q R\n");
    START_BANKS(session, "check", "banks");
    // The status is 1 although the report opens with "U sends every record": a file can go out
    // whole and still not be a sound backup.
    EXPECT_EQ(session.wait_for_exit(), 1);
    // The records are 20, 23, 20 and 20 bytes long, 83 together, and the 4 bytes of *KWB for each
    // of them bring the sum to 99. At 57600 baud, with 10 bits to a byte, that is 99 / 5760 =
    // 0.017 s, shown as 0.02. Only 002 and 150 count as named, which leaves 001, 003-149 and
    // 151-200 missing. The second 150 follows smaller numbers and so is not out of order.
    EXPECT_EQ(session.screen, "banks: U sends every record\n"
                              "  records sent: 4\n"
                              "  bytes sent: 99, 0.02 s at 57600 baud\n"
                              "  banks named twice: 150 (lines 1, 4)\n"
                              "  banks missing, kept as they are: 001, 003-149, 151-200\n"
                              "  numbers outside 001 to 200: 0x0 (line 3)\n"
                              "  records out of order: 002 on line 2 after 150\n"
                              "banks: not a sound backup: numbers outside 001 to 200, whose bank writes the "
                              "device refuses: 0x0 (line 3); banks named twice: 150 (lines 1, 4)\n");
    EXPECT_EQ(session.errors, "");
}

// A file that U sends whole is still no sound backup when the device would
// refuse some of its bank writes or a bank is named twice; one that names
// only some banks restores those, and is good.
TEST(PlixaBanks, CheckFailsAFileWhoseNumbersTheDeviceWouldNotTakeWhole)
{
    const struct {
        const char* what;
        std::string file;
        int status;
        std::string last_line;
    } cases[] = {
        {"a bank above 200", "001 ABCDEFGHIJK A B\n201 ABCDEFGHIJK A B\n", 1,
         "banks: not a sound backup: numbers outside 001 to 200, whose bank writes the device refuses: "
         "201 (line 2)"},
        {"bank 000", "000 ABCDEFGHIJK A B\n", 1,
         "banks: not a sound backup: numbers outside 001 to 200, whose bank writes the device refuses: "
         "000 (line 1)"},
        {"a number that is not three digits", "01  ABCDEFGHIJK A B\n", 1,
         "banks: not a sound backup: numbers outside 001 to 200, whose bank writes the device refuses: "
         "01  (line 1)"},
        {"a bank named twice", "007 ABCDEFGHIJK A B\n008 ABCDEFGHIJK A B\n007 ABCDEFGHIJK C D\n", 1,
         "banks: not a sound backup: banks named twice: 007 (lines 1, 3)"},
        {"fewer banks, each once", "200 ABCDEFGHIJK A B\n001 ABCDEFGHIJK A B\n", 0,
         "  records out of order: 001 on line 2 after 200"},
    };
    for (const auto& c : cases) {
        program_session session;
        session.write_file("banks", c.file);
        START_BANKS(session, "check", "banks");
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.what;
        // The opening line is the same for sound and unsound files, because it speaks of what U
        // sends and not of what the device accepts.
        EXPECT_TRUE(session.screen.starts_with("banks: U sends every record\n")) << c.what << session.screen;
        // The line feed in front makes this match a whole last line. For the sound file the last
        // line is an ordinary finding, which proves that no "not a sound backup" line follows it.
        EXPECT_TRUE(session.screen.ends_with("\n" + c.last_line + "\n")) << c.what << session.screen;
    }
}

TEST(PlixaBanks, ShowPrintsTheBanksWithControlBytesMadeVisible)
{
    const struct {
        const char* what;
        std::string file;
        // The numbers asked for may be short: "2" selects record 002, and "7" is reported as 007.
        // The columns are as wide as the rows shown need, so the table of bank 002 alone has
        // narrower columns than the one before it.
        std::vector<std::string> banks;
        // A bank that is not in the file gives 1. A record that breaks the format gives 2, yet the
        // table is still printed in full, with the broken records quoted as they stand. In "003
        // ABC" the file ends after 3 digits, a blank and 3 letters, the 7 bytes that the message
        // names.
        int status;
        std::string table;
        std::string errors;
    } cases[] = {
        {"NUL, TAB, DEL, a byte above 0x7E, a quote and a backslash",
         "001 @BCDEFGHIJK LM NOP\n002 \"A\\B\tC\x7f\xe9 F  \0\x01 x \n"s,
         {},
         0,
         "bank  line 1                  line 2      line 3\n"
         "001   \"@BCDEFGHIJK\"           \"LM\"        \"NOP\"\n"
         "002   \"\\\"A\\\\B\\tC\\x7F\\xE9 F \"  \"\\x00\\x01\"  \"x \"\n",
         ""},
        {"only the banks asked for, one of them not in the file",
         "001 @BCDEFGHIJK LM NOP\n002 ABCDEFGHIJK  \n",
         {"2", "7"},
         1,
         "bank  line 1         line 2  line 3\n"
         "002   \"ABCDEFGHIJK\"  \"\"      \"\"\n",
         "plixa_banks: banks: no bank 007\n"},
        {"a CR LF record and a record cut short, shown as they stand",
         "001 @BCDEFGHIJK LM NOP\n002 @BF002Q0000\r SIN\r L0\r\n003 ABC",
         {},
         2,
         "bank  line 1         line 2  line 3\n"
         "001   \"@BCDEFGHIJK\"  \"LM\"    \"NOP\"\n"
         "002   malformed, as it stands: \" @BF002Q0000\\r SIN\\r L0\\r\"\n"
         "003   cut short, as it stands: \" ABC\"\n",
         "plixa_banks: banks: malformed record on line 2: no blank after the 11 bytes of setting line 1, but "
         "a CR\n"
         "plixa_banks: banks: incomplete record on line 3: the file ends 7 bytes into the record, before its "
         "line feed\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        session.write_file("banks", c.file);
        // The list is put together at run time because the number of banks differs from case to
        // case, so the general macro is used below instead of START_BANKS.
        std::vector<std::string> arguments = {"show", "banks"};
        arguments.insert(arguments.end(), c.banks.begin(), c.banks.end());
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = arguments});
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.what;
        EXPECT_EQ(session.screen, c.table) << c.what;
        EXPECT_EQ(session.errors, c.errors) << c.what;
    }
}

// The plain form, for line-by-line diffs of backups: each bank's line holds
// its own bytes only, so a value that grows past the widest of its column
// changes that bank's line and no other.
TEST(PlixaBanks, ShowPlainGivesEachBankALineOfItsOwn)
{
    // Its sessions start in a helper, which cannot run the test again as root.
    NAMESPACE_OR_SKIP(serial_device_path, "no program session can run here");
    const std::string before = "001 ABCDEFGHIJK LM NOP\n002 BCDEFGHIJKL QR STU\n003 CDEFGHIJKLM VW XYZ\n";
    const std::string after =
        "001 ABCDEFGHIJK LM NOP\n002 BCDEFGHIJKL LONGER-THAN-ANY STU\n003 CDEFGHIJKLM VW XYZ\n";
    // Returns the exit status with standard output and standard error joined in that order, so one
    // comparison covers the three. A program that did not start gives -1, which matches none of
    // the expected pairs.
    const auto plain_show = [](const std::string& file, const std::vector<std::string>& banks) {
        program_session session;
        session.write_file("banks", file);
        std::vector<std::string> arguments = {"show", "--plain", "banks"};
        arguments.insert(arguments.end(), banks.begin(), banks.end());
        std::string failure;
        const start_result started =
            session.start(program_path("plixa_banks"), program_start{.arguments = arguments}, failure);
        const int status = started == start_result::started ? session.wait_for_exit() : -1;
        return std::pair{status, session.screen + session.errors};
    };
    EXPECT_EQ(plain_show(before, {}), std::pair(0, "001 \"ABCDEFGHIJK\" \"LM\" \"NOP\"\n"
                                                   "002 \"BCDEFGHIJKL\" \"QR\" \"STU\"\n"
                                                   "003 \"CDEFGHIJKLM\" \"VW\" \"XYZ\"\n"s));
    // Apart from the value in bank 002, this is the expectation above unchanged. That is the
    // property the plain form has to keep.
    EXPECT_EQ(plain_show(after, {}), std::pair(0, "001 \"ABCDEFGHIJK\" \"LM\" \"NOP\"\n"
                                                  "002 \"BCDEFGHIJKL\" \"LONGER-THAN-ANY\" \"STU\"\n"
                                                  "003 \"CDEFGHIJKLM\" \"VW\" \"XYZ\"\n"s));
    // The bank that was found is still printed when another is not, and the status of 1 tells the
    // caller that the list is incomplete.
    EXPECT_EQ(plain_show(after, {"3", "9"}),
              std::pair(1, "003 \"CDEFGHIJKLM\" \"VW\" \"XYZ\"\nplixa_banks: banks: no bank 009\n"s));
    EXPECT_EQ(plain_show("001 ABCDEFGHIJK LM NOP\n002 @BF002Q0000\r SIN\r L0\r\n"s, {}),
              std::pair(2, "001 \"ABCDEFGHIJK\" \"LM\" \"NOP\"\n"
                           "002 malformed, as it stands: \" @BF002Q0000\\r SIN\\r L0\\r\"\n"
                           "plixa_banks: banks: malformed record on line 2: no blank after the 11 bytes of "
                           "setting line 1, but a CR\n"s));
}

// The expected report is built from an emulated device with the default banks, which are also what
// banks_text writes when it is given no changes.
TEST(PlixaBanks, DiffNamesEachBankAndLineThatDiffers)
{
    const std::string original = banks_text({});
    device_emulator device;
    fill_default_banks(device);
    const std::string third_line = device.banks[122].lines[2];
    std::array<std::string, 3> changed = device.banks[122].lines;
    // Flips the lowest bit of the middle byte, so the line keeps its length and differs in one
    // place. The line must not be empty, and the flipped byte must be one that diff prints as it
    // stands, because the expected report quotes it without escapes.
    changed[2][changed[2].size() / 2] ^= 0x01;
    const std::string one_byte = banks_text({{122, changed}});
    // Adding 1 to a position found with its line feed gives the start of the record itself. The
    // text up to record 007 is joined to the text from record 008 on, which takes out one whole
    // record and leaves its neighbours untouched. Both numbers must be in the text for this to
    // work.
    const std::string lacks_007 =
        original.substr(0, original.find("\n007 ") + 1) + original.substr(original.find("\n008 ") + 1);
    // The upload turns '@' into '*', so these two files put the same bytes on the line. diff has
    // to compare what would be sent, not what is stored, to report nothing here.
    std::string starred = original;
    std::replace(starred.begin(), starred.end(), '@', '*');
    const struct {
        const char* what;
        std::string second;
        int status;
        std::string report;
    } cases[] = {
        {"the same file", original, 0, ""},
        {"'@' against '*', which the upload sends alike", starred, 0, ""},
        {"one byte changed", one_byte, 1,
         "bank 123, line 3:\n  a: \"" + third_line + "\"\n  b: \"" + changed[2] + "\"\n"},
        {"a bank in one file only", lacks_007, 1, "bank 007: only in a\n"},
    };
    for (const auto& c : cases) {
        // The names a and b appear in the expected reports as the labels of the two sides, so they
        // cannot be changed here alone.
        program_session session;
        session.write_file("a", original);
        session.write_file("b", c.second);
        START_BANKS(session, "diff", "a", "b");
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.what;
        EXPECT_EQ(session.screen, c.report) << c.what;
        EXPECT_EQ(session.errors, "") << c.what;
    }
}

// check, show and diff with --banks take the records of those banks alone:
// a file that lacks bank 042, and one that differs from it in banks 010 and
// 042.
TEST(PlixaBanks, CheckShowAndDiffTakeOnlyTheChosenBanks)
{
    device_emulator device;
    fill_default_banks(device);
    const std::string whole = banks_text({});
    // Cuts out the record of bank 042, from its first digit up to the first digit of 043.
    const std::string lacks_042 =
        whole.substr(0, whole.find("\n042 ") + 1) + whole.substr(whole.find("\n043 ") + 1);
    const std::array<std::string, 3> edited_042 = {"XBF042Q0000", "EDITED-42", "L0"};
    // The indexes count from 0, so 9 and 41 are banks 010 and 042.
    const std::string edited = banks_text({{9, {"XBF010Q0000", "EDITED-10", "L0"}}, {41, edited_042}});
    // Builds the line that show --plain prints for one bank, given its index from 0. The stored
    // lines go in without escapes, so this holds only for banks whose bytes show prints unchanged.
    const auto plain_row = [&device](int index) {
        const auto& lines = device.banks[static_cast<std::size_t>(index)].lines;
        return bank_number_text(index) + " \"" + lines[0] + "\" \"" + lines[1] + "\" \"" + lines[2] + "\"\n";
    };
    std::string diff_042;
    for (std::size_t line = 0; line < 3; ++line) {
        diff_042 += "bank 042, line " + std::to_string(line + 1) + ":\n  whole: \"" +
                    device.banks[41].lines[line] + "\"\n  edited: \"" + edited_042[line] + "\"\n";
    }
    const std::string findings_end = "  numbers outside 001 to 200: none\n  records out of order: none\n";
    // With --banks the chosen list takes the place of the full 200. For 1-3 the file lacking 042
    // has nothing missing, while for 41-43,200 three records go out and the missing 042 turns the
    // status to 1. Banks named after FILE and those in --banks add up, as 3 and 42 do. The diff
    // over 1-9,11-41,43-200 leaves out just the two edited banks and so finds no difference.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string screen;
    } cases[] = {
        {{"check", "--banks", "1-3", "lacks"},
         0,
         "lacks: U sends every record\n  records sent: 3\n  bytes sent: 118, 0.02 s at 57600 baud\n"
         "  banks named twice: none\n  banks missing, kept as they are: none\n" +
             findings_end},
        {{"check", "--banks", "41-43,200", "lacks"},
         1,
         "lacks: U sends every record\n  records sent: 3\n  bytes sent: 122, 0.02 s at 57600 baud\n"
         "  banks named twice: none\n  banks missing, kept as they are: 042\n" +
             findings_end + "lacks: not a sound backup: banks chosen that no record names: 042\n"},
        {{"show", "--plain", "--banks", "3,42", "whole"}, 0, plain_row(2) + plain_row(41)},
        {{"show", "--plain", "whole", "3", "--banks=42"}, 0, plain_row(2) + plain_row(41)},
        {{"show", "--plain", "--banks", "41-43", "lacks"}, 1, plain_row(40) + plain_row(42)},
        {{"diff", "--banks", "1-9,11-41,43-200", "whole", "edited"}, 0, ""},
        {{"diff", "--banks", "42", "whole", "edited"}, 1, diff_042},
        {{"diff", "--banks", "42", "whole", "lacks"}, 1, "bank 042: only in whole\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        session.write_file("whole", whole);
        session.write_file("lacks", lacks_042);
        session.write_file("edited", edited);
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = c.arguments});
        // Element 2 is read without a check, so a case added to the table needs at least three
        // arguments.
        const std::string what = c.arguments.front() + " " + c.arguments[2];
        EXPECT_EQ(session.wait_for_exit(), c.status) << what;
        EXPECT_EQ(session.screen, c.screen) << what;
        // The one show case that ends with 1 is the one that asks for bank 042 of the file without
        // it. A check or diff that ends with 1 reports on standard output and leaves standard
        // error empty.
        EXPECT_EQ(session.errors,
                  c.status == 1 && c.arguments.front() == "show" ? "plixa_banks: lacks: no bank 042\n" : "")
            << what;
    }
}

TEST(PlixaBanks, HelpAndVersionAnywhereBeforeTheEndOfOptionsEndWith0)
{
    // The rest of each command line would not do for its command: the file missing does not exist,
    // and diff has one file where it takes two. The status of 0 shows that --help and --version
    // win over both, also when they stand after the command word and other options.
    const struct {
        std::vector<std::string> arguments;
        std::string output; // what standard output begins with
    } cases[] = {
        {{"check", "--help"}, "Usage: plixa_banks check [FILE]\n"},
        {{"verify", "--timeout", "3", "--help", "missing"}, "Usage: plixa_banks check [FILE]\n"},
        {{"diff", "a", "--version"}, "plixa_banks (PLIXA serial utilities) "},
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = c.arguments});
        EXPECT_EQ(session.wait_for_exit(), 0) << c.arguments.back();
        // Only the beginning is compared, which leaves the version number and the remaining help
        // text out of this test.
        EXPECT_TRUE(session.screen.starts_with(c.output)) << session.screen;
        EXPECT_EQ(session.errors, "") << c.arguments.back();
        EXPECT_EQ(session.device.received, "") << "the line is never touched";
    }
}

// The whole of --help, byte for byte: every command's usage line, and its
// summary in the column beside its name.
TEST(PlixaBanks, HelpShowsEveryCommandInItsPlace)
{
    // The device path is joined in from the same constant that the other tests use, while the rest
    // is literal. A change to an option or a status in the program's help has to be repeated here
    // by hand.
    const std::string expected =
        "Usage: plixa_banks check [FILE]\n"
        "       plixa_banks show [--plain] FILE [BANK]...\n"
        "       plixa_banks diff FILE1 FILE2\n"
        "       plixa_banks [--port DEVICE] verify [--timeout SECONDS] [FILE]\n"
        "       plixa_banks [--port DEVICE] read [--timeout SECONDS] FILE\n"
        "       plixa_banks [--port DEVICE] write [--no-verify] [--timeout SECONDS] FILE\n"
        "       plixa_banks --help | --version\n"
        "\n"
        "Checks, shows and compares PLIXA memory bank files, read as the upload reads\n"
        "them, confirms that the device holds one, backs the device up into one and\n"
        "restores one. FILE is plixa_memorybank in the working directory where\n"
        "it may be left out. Only read writes a file.\n"
        "\n"
        "  check    whether an upload would send every record of FILE, or where and\n"
        "           why it would stop; the banks it names twice or lacks, and numbers\n"
        "           that name no bank\n"
        "  show     the banks of FILE, or only the BANKs named, as a table; with\n"
        "           --plain one line for each bank, with no header and no padding\n"
        "  diff     every bank in which FILE1 and FILE2 differ\n"
        "  verify   reads the device's 200 banks as a download does, into memory,\n"
        "           and names every bank in which the device differs from FILE;\n"
        "           the device may be silent for SECONDS (default 5), and read,\n"
        "           verify and write end within the line's time for their bytes,\n"
        "           2 s for each quiet wait, and SECONDS\n"
        "  read     reads the device's 200 banks as a download does into FILE, which\n"
        "           is replaced only by a complete backup that an upload sends back\n"
        "           exactly\n"
        "  write    checks the whole of FILE, sends it as an upload does, showing what\n"
        "           the device answers on standard error, then reads the banks back\n"
        "           as verify does (not with --no-verify)\n"
        "\n"
        "--port DEVICE: verify, read and write reach the device at DEVICE, a serial\n"
        "port or a /dev/serial/by-id name opened with your own rights, instead of\n" +
        device_path +
        "; it must be a character device and not your own terminal.\n"
        "\n"
        "With --json after the command word, check, show, diff, verify, read and\n"
        "write print one JSON document on standard output in place of their text,\n"
        "failures included, with the same exit status (plixa_banks(1)).\n"
        "\n"
        "After any command, --banks LIST takes only the banks in LIST, numbers of 1 to\n"
        "200 and ranges of them such as 1-10,42,200: read and verify request only\n"
        "those, and read's FILE holds only them; write sends only their records;\n"
        "write (with 1) and verify (with 2) refuse FILE before a byte is sent when it\n"
        "lacks one of them; check, show and diff take only their records.\n"
        "\n"
        "Exit status:\n"
        "  0  check: every record would be sent; show: shown; diff, verify: the same;\n"
        "     read: FILE written; write: sent and, unless --no-verify, confirmed\n"
        "  1  check, write: the upload would refuse the file or stop part-way (check\n"
        "     also: a number outside 001 to 200 or a bank named twice); show: a\n"
        "     BANK is not in FILE; diff, verify, write: they differ; read: a backup\n"
        "     an upload could not send back exactly, FILE left as it was\n"
        "  2  a bad command line, a file that cannot be read or written (for show,\n"
        "     diff and verify also one the upload would not send whole), a device\n"
        "     that fails, stays silent or is too slow\n";
    program_session session;
    START_OR_SKIP(session, "plixa_banks", program_start{.arguments = {"--help"}});
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, expected);
    EXPECT_EQ(session.errors, "");
}

TEST(PlixaBanks, BadInputIsNamedWithItsFileAndLineAndExitsWith2)
{
    // A record that can be read without complaint, so that in the cases with two files the error
    // has to come from b.
    const std::string good = "001 ABCDEFGHIJK LM NOP\n";
    // The file of 8193 bytes is one over the limit and is refused for its size, although its bytes
    // form no record either. The cut record is 7 bytes long in "002 ABC" and 3 bytes in "003", and
    // the line named counts the good records before it. Cases whose arguments do not mention b
    // still get one written, which keeps the count of files the same.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string second; // the contents of file b
        std::string errors;
    } cases[] = {
        {"no command",
         {},
         good,
         "plixa_banks: a command is needed: check, show, diff, verify, read or write\n"},
        {"an unknown command", {"list"}, good, "plixa_banks: unknown command 'list'\n"},
        {"diff with one file", {"diff", "a"}, good, "plixa_banks: diff: wrong number of files\n"},
        {"a bank that is not a number",
         {"show", "a", "x1"},
         good,
         "plixa_banks: show: a bank is a number of one to three digits, not 'x1'\n"},
        {"a file that is not there",
         {"diff", "a", "missing"},
         good,
         "plixa_banks: missing: can't open file: No such file or directory\n"},
        {"a record cut short",
         {"diff", "a", "b"},
         good + "002 ABC",
         "plixa_banks: b: incomplete record on line 2: the file ends 7 bytes into the record, before its "
         "line feed\n"},
        {"a file too large",
         {"show", "b"},
         std::string(8193, 'x'),
         "plixa_banks: b: file too large: more than the 8192 bytes an upload takes\n"},
        {"verify of a cut file, before the device is touched",
         {"verify", "b"},
         good + good + "003",
         "plixa_banks: b: incomplete record on line 3: the file ends 3 bytes into the record, before its "
         "line feed\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        session.write_file("a", good);
        session.write_file("b", c.second);
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = c.arguments});
        EXPECT_EQ(session.wait_for_exit(), 2) << c.what;
        // The message has to come first on standard error, but more text may follow it.
        EXPECT_TRUE(session.errors.starts_with(c.errors)) << c.what << ": " << session.errors;
        EXPECT_EQ(session.screen, "") << c.what;
        EXPECT_EQ(session.device.received, "") << c.what;
        // The directory must hold a and b and no other entry, so a temporary file left behind
        // after the error would be noticed.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(session.directory),
                                std::filesystem::directory_iterator()),
                  2)
            << c.what << ": nothing written";
    }
}

// verify on the bench's line, against FILE as the device's default banks with
// some changed.
TEST(PlixaBanksVerify, ReadsTheBanksAsTheDownloadDoesAndNamesEachDifference)
{
    // The second case has no file and no report here, because both are made in the loop from the
    // values of the session's own device. In the third, the text is cut just before record 011, so
    // ten banks are compared and the other 190 are counted in the closing remark.
    const struct {
        const char* what;
        std::string file;
        int status;
        std::string report;
    } cases[] = {
        {"the device's own banks", banks_text({}), 0, "the device holds banks\n"},
        {"one bank changed in the file", "", 1, ""},
        {"ten banks only", banks_text({}).substr(0, banks_text({}).find("\n011 ") + 1), 0,
         "the device holds banks; 190 banks of the device not in banks, not compared\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        const std::string device_bank_042 = session.device.banks[41].lines[1];
        const std::string file =
            c.status == 1 ? banks_text({{41, {session.device.banks[41].lines[0], "EDITED", "G1 L2"}}})
                          : c.file;
        session.write_file("banks", file);
        START_BANKS(session, "verify", "banks");
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.what << session.errors;
        EXPECT_EQ(session.device.received.substr(0, 8), "*KRB001\r") << c.what;
        // The size is the same for the file with ten banks: verify asks the device for all 200
        // whatever the file holds. 4400 bytes come to 22 for a bank, and a request sent twice or a
        // bank write slipped in between would change the sum.
        EXPECT_EQ(session.device.received.size(), 4400u) << c.what << ": the request burst, nothing else";
        if (c.status == 1) {
            EXPECT_EQ(session.screen, "bank 042, line 2:\n  device: \"" + device_bank_042 +
                                          "\"\n  banks: \"EDITED\"\n"
                                          "bank 042, line 3:\n  device: \"" +
                                          session.device.banks[41].lines[2] +
                                          "\"\n  banks: \"G1 L2\"\n"
                                          "the device differs from banks in 1 bank\n")
                << c.what;
        } else {
            EXPECT_EQ(session.screen, c.report) << c.what;
        }
        EXPECT_EQ(session.errors, "") << c.what << ": no progress where standard error is not a terminal";
    }
}

TEST(PlixaBanksVerify, TakesInWhatTheDeviceWasStillSendingBeforeItsBurst)
{
    program_session session;
    fill_default_banks(session.device);
    // Text already on its way when verify starts. If it were taken for the first answers, bank 001
    // would seem to hold these words and the comparison would fail, so a status of 0 shows that it
    // was read and dropped before the requests went out.
    session.device.output = "PLIXA READY\nPLIXA READY\n";
    session.write_file(bank_file, bank_file_text(session.device));
    START_BANKS(session, "verify");
    EXPECT_EQ(session.wait_for_exit(), 0) << session.screen << session.errors;
    EXPECT_EQ(session.screen, "the device holds plixa_memorybank\n");
}

TEST(PlixaBanksVerify, ADeviceStillSendingAfterTwoSecondsKeepsTheLineBusy)
{
    // A run whose stream had a gap the program could take for quiet proves
    // nothing about a busy line, and is made again.
    for (int attempt = 1; attempt <= busy_line_attempts; ++attempt) {
        program_session session;
        fill_default_banks(session.device);
        // At 57600 baud a byte takes 10 bits, which makes 5760 bytes a second, so 23040 bytes last
        // four seconds. That is longer than the two seconds verify waits for a quiet line, and it
        // must stay longer than the upper bound on the time below.
        session.device.output = std::string(std::size_t{5760} * 4, 'x'); // four seconds at the line's pace
        session.write_file(bank_file, bank_file_text(session.device));
        // Set up before the program starts, so that the stream is watched during the whole run.
        // Its answer is used after the exit to decide whether the run counts.
        const device_stream_gaps gaps(session);
        const auto start = std::chrono::steady_clock::now();
        session.pace.paced = true;
        START_OR_SKIP(session, "plixa_banks", program_start{.arguments = {"verify"}});
        const int status = session.wait_for_exit();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked before any expectation, because in a run with such a gap the program may rightly
        // have taken the line for quiet and gone on to send its requests.
        if (!gaps.unbroken()) {
            continue;
        }
        EXPECT_EQ(status, 2);
        // At least the two seconds of waiting must have passed, and the end must come before the
        // four seconds of output are over. Together the bounds show that verify gave up on a busy
        // line and did not simply wait until the device was done.
        EXPECT_GE(seconds, 2.0);
        EXPECT_LT(seconds, 3.5);
        EXPECT_EQ(session.errors, "plixa_banks: line busy: " + device_path + "\n");
        EXPECT_EQ(session.device.received, "") << "no request sent on a busy line";
        // One run with an unbroken stream settles the test. The failure after the loop is reached
        // only when each attempt had a gap.
        return;
    }
    FAIL() << "in " << busy_line_attempts
           << " attempts the bench could not keep the line busy without a gap of 70 ms";
}

// A device whose bank 001 answers lines that D stores but U cannot send back
// as they were: the file D wrote for it, taken apart by U's rules, is cut the
// wrong way, and a device read the same way would seem to hold it.
TEST(PlixaBanksVerify, NeverHoldsABankWhoseAnswerTheUploadCannotSendBack)
{
    // A name other than the default, passed as an argument, so the report has to label the file's
    // side with the name it was given.
    const std::string file = "plixa_memorybank.partial";
    struct differing_line {
        int line;
        std::string device;
        std::string sent; // what U sends for it from the file, before '@' becomes '*'
    };
    const struct {
        const char* what;
        std::array<std::string, 3> lines;
        std::string rule;
        std::vector<differing_line> differences;
    } cases[] = {
        {"a blank in line 2",
         {"@BF001Q0000", "A B", "C"},
         "line 2 holds a blank",
         {{2, "A B", "A"}, {3, "C", "B C"}}},
        {"a line 1 of 12 bytes ending in a blank",
         {"@BF001Q0000 ", "X", "Y"},
         "line 1 is 12 bytes, not 11",
         {{1, "@BF001Q0000 ", "@BF001Q0000"}, {2, "X", ""}, {3, "Y", "X Y"}}},
        {"a line 1 of 10 bytes",
         {"@BF001Q000", "", "X Y"},
         "line 1 is 10 bytes, not 11",
         {{1, "@BF001Q000", "@BF001Q000 "}, {2, "", "X"}, {3, "X Y", "Y"}}},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.device.banks[0].lines = c.lines;
        // Written after bank 001 was changed, so the file holds the very bytes the device answers.
        // Comparing the raw text would find them equal, and only taking the record apart as U does
        // brings out the differences expected below.
        session.write_file(file, bank_file_text(session.device));
        START_BANKS(session, "verify", file);
        EXPECT_EQ(session.wait_for_exit(), 1) << c.what << session.errors;
        std::string report = "bank 001: not restorable: " + c.rule + "\n";
        for (const differing_line& difference : c.differences) {
            report += "bank 001, line " + std::to_string(difference.line) + ":\n  device: \"" +
                      difference.device + "\"\n  " + file + ": \"" + difference.sent + "\"\n";
        }
        EXPECT_EQ(session.screen, report + "the device differs from " + file + " in 1 bank\n") << c.what;
        EXPECT_EQ(session.errors, "") << c.what;
    }
}

// What verify says of a device that ends its lines with CR LF against the
// file of its banks: no bank can be restored as it answers it, each line
// holding a CR and line 1 one byte too long.
std::string crlf_device_report(const device_emulator& device)
{
    std::string report;
    for (std::size_t bank = 0; bank < device.banks.size(); ++bank) {
        // The index counts from 0 and the number from 1, so the limits are one lower than the
        // numbers suggest: index 8 gives 009, index 9 gives 010 and index 99 gives 100.
        const std::string number = std::string(bank < 9    ? "00"
                                               : bank < 99 ? "0"
                                                           : "") +
                                   std::to_string(bank + 1);
        report += "bank " + number +
                  ": not restorable: line 1 is 12 bytes, not 11; line 1 holds a CR; "
                  "line 2 holds a CR; line 3 holds a CR\n";
        for (int line = 0; line < 3; ++line) {
            const std::string& stored = device.banks[bank].lines[static_cast<std::size_t>(line)];
            report += "bank " + number + ", line " + std::to_string(line + 1) + ":\n  device: \"" + stored +
                      "\\r\"\n  " + bank_file + ": \"" + stored + "\"\n";
        }
    }
    return report + "the device differs from " + bank_file + " in 200 banks\n";
}

TEST(PlixaBanksVerify, ADeviceThatCannotBeComparedDiffersOrFails)
{
    // Used only to work out the expected report. It is filled in the same way as the device of
    // each session, so the two hold the same banks.
    device_emulator default_banks;
    fill_default_banks(default_banks);
    const struct {
        const char* what;
        bool crlf;
        std::string extra_tail;
        int status;
        std::string report;
    } cases[] = {
        {"a device ending its lines with CR LF", true, "", 1, crlf_device_report(default_banks)},
        {"banks longer than a memory bank file holds", false, " WITH A LONGER TAIL", 1,
         "the device's banks are more than a memory bank file can hold: over 8192 bytes\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        // The file is written before the fault is switched on and the lines are made longer, so it
        // keeps the plain default banks while the device drifts away from them.
        session.write_file(bank_file, bank_file_text(session.device));
        session.device.faults.crlf = c.crlf;
        // The tail is 19 bytes long and adds 3800 over the 200 banks, which takes them past 8192.
        // In the CR LF case it is empty, so the loop changes nothing. The size is reported in
        // place of a list of banks.
        for (emulated_bank& bank : session.device.banks) {
            bank.lines[2] += c.extra_tail;
        }
        START_BANKS(session, "verify");
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.what << session.errors;
        EXPECT_EQ(session.screen, c.report) << c.what;
    }
}

TEST(PlixaBanksVerify, ASilentDeviceFailsWithinTheTimeLimit)
{
    program_session session;
    session.device.faults.silent = true;
    session.write_file(bank_file, banks_text({}));
    // Taken before the program is started, so the measured time includes the start itself. The
    // upper bound therefore leaves room beyond the half second of silence, but stays far below the
    // default limit of 5 seconds and so proves that --timeout was obeyed.
    const auto start = std::chrono::steady_clock::now();
    START_BANKS(session, "verify", "--timeout", "0.5");
    EXPECT_EQ(session.wait_for_exit(), 2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.5) << "a quiet line, the burst and half a second of silence";
    EXPECT_GE(seconds, 0.5);
    EXPECT_EQ(session.errors, "plixa_banks: no answer within 0.5 s: " + device_path + "\n");
    EXPECT_EQ(session.screen, "");
}

TEST(PlixaBanksVerify, AHangUpFailsWith2)
{
    program_session session;
    fill_default_banks(session.device);
    // Within the replies for bank 200, which come only once the whole burst
    // has reached the device: the line fails while verify reads.
    session.line.faults.hang_up_after_sent = 6305;
    session.write_file(bank_file, banks_text({}));
    START_BANKS(session, "verify");
    EXPECT_EQ(session.wait_for_exit(), 2);
    EXPECT_EQ(session.errors, "plixa_banks: can't read: " + device_path + "\n");
    // Banks that had already arrived when the line failed are not reported, since a comparison of
    // part of the device could be mistaken for a result.
    EXPECT_EQ(session.screen, "");
}

TEST(PlixaBanksVerify, ALineInUseByAnotherProgramIsRefused)
{
    // Declared first and left running at its menu, so that plixa_load holds the line during the
    // whole life of the second program.
    program_session holder;
    START_OR_SKIP(holder, "plixa_load", program_start{});
    ASSERT_TRUE(at_menu(holder));
    program_session session;
    session.write_file(bank_file, banks_text({}));
    // other_line gives verify the holder's line in place of its own, so both programs meet on one
    // device.
    START_OR_SKIP(session, "plixa_banks",
                  program_start{.arguments = {"verify"}, .other_line = holder.line_node});
    EXPECT_EQ(session.wait_for_exit(), 2);
    EXPECT_EQ(session.errors, "plixa_banks: device busy: " + device_path + "\n");
    // A tab at the menu makes plixa_load leave with 0, which also shows that the refused verify
    // did not disturb it.
    holder.type("\t");
    EXPECT_EQ(holder.wait_for_exit(), 0);
    EXPECT_EQ(holder.device.received, "") << "nothing sent on the line in use";
}

TEST(PlixaBanksVerify, LeavesTheBackupTheTerminalAndTheKeysAlone)
{
    program_session session;
    fill_default_banks(session.device);
    // A file under the default name that differs from the device. verify is given another file to
    // compare, so a program that looked at or wrote the default one by mistake would show itself
    // in the status or in the checks below.
    const std::string backup = "001 ABCDEFGHIJK LM NOP\n";
    session.write_file(bank_file, backup);
    const std::string path = session.directory + "/" + bank_file;
    struct stat before {};
    stat(path.c_str(), &before);
    session.write_file("banks", bank_file_text(session.device));
    START_BANKS(session, "verify", "banks");
    // At plixa_load's menu these keys would start a download or an upload. The line feed completes
    // the line, since canonical input is handed over in whole lines, and the three bytes must
    // still be waiting after the exit.
    session.type("DU\n");
    EXPECT_EQ(session.wait_for_exit(), 0) << session.errors;
    EXPECT_EQ(session.file(bank_file), backup);
    struct stat after {};
    stat(path.c_str(), &after);
    // The inode shows that the file was not replaced by a new one of the same name, and the two
    // parts of the modification time show that it was not rewritten in place with the same
    // contents.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(session.directory),
                            std::filesystem::directory_iterator()),
              2)
        << "nothing written beside the files";
    EXPECT_NE(session.terminal_settings().c_lflag & ICANON, 0u) << "canonical input as it was";
    EXPECT_EQ(session.keys_unread(), 3u) << "no key read";
    EXPECT_NE(session.line_settings().c_cflag & CRTSCTS, 0u) << "RTS/CTS on, as plixa_load sets it";
}

TEST(PlixaBanksVerify, ShowsItsProgressOnlyOnATerminal)
{
    // The carriage return takes the cursor back to the start of the line, so each count is written
    // over the one before it.
    const std::string progress_start = "\rplixa_banks: banks read: 0 of 200";
    const struct {
        const char* what;
        bool silent;
        int status;
        // After the last count a line feed comes before the next message, in success and in
        // failure alike. Without it the message would run on behind the count on the same line.
        std::string ending;
    } cases[] = {
        {"all banks read", false, 0,
         "\rplixa_banks: banks read: 200 of 200\nthe device holds plixa_memorybank\n"},
        {"a silent device: the message on a line of its own", true, 2,
         progress_start + "\nplixa_banks: no answer within 0.2 s: " + device_path + "\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.device.faults.silent = c.silent;
        session.write_file(bank_file, bank_file_text(session.device));
        // The shell joins standard error to standard output, which is the session's terminal,
        // because progress appears only where standard error is a terminal. exec puts the program
        // in the shell's place, so the exit status is its own. The path is not quoted and must
        // hold nothing that the shell would split or expand.
        const std::string command = "exec " + program_path("plixa_banks") + " verify --timeout 0.2 2>&1";
        START_PATH_OR_SKIP(session, "/bin/sh", program_start{.arguments = {"-c", command}});
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.what;
        EXPECT_TRUE(session.screen.starts_with(progress_start)) << c.what << ": " << hex(session.screen);
        EXPECT_TRUE(session.screen.ends_with(c.ending)) << c.what << ": " << hex(session.screen);
    }
}

// The round trip through plixa_sim: a download, one bank edited and
// uploaded, then verify against the edited file and against the original.
TEST(PlixaBanksVerify, ConfirmsARestoreThroughTheSimulator)
{
    // This session stays in scope to the end of the test, because the later ones work in its
    // directory and share the simulator's memory under the name banks.
    program_session download;
    START_OR_SKIP(download, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", program_path("plixa_load")}});
    ASSERT_TRUE(at_menu(download));
    download.type("D");
    ASSERT_EQ(download.wait_for_exit(30), 0) << download.screen << download.errors;
    const std::string original = download.file(bank_file);
    // Kept under a second name before the file that U reads is replaced by the edited text. It
    // becomes the file that verify must find different.
    download.write_file("original", original);
    std::string edited = original;
    const std::size_t bank_077 = edited.find("\n077 ") + 1;
    edited.replace(bank_077 + 16, edited.find(' ', bank_077 + 16) - bank_077 - 16, "RESTORED-77");
    download.write_file(bank_file, edited);

    program_session upload;
    // Started in the first session's directory, so that U finds the edited file there and the
    // writes reach the same memory that the download read.
    START_OR_SKIP(upload, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", program_path("plixa_load")},
                                .working_directory = download.directory});
    ASSERT_TRUE(at_menu(upload));
    upload.type("U");
    ASSERT_EQ(upload.wait_for_exit(30), 0) << upload.screen << upload.errors;

    // The old value is cut out of original with the same offset as in edited, which holds because
    // the two texts are equal up to that point. Its end has to be searched for again in original,
    // where the value can have another length.
    const struct {
        const char* file;
        int status;
        std::string report;
    } cases[] = {
        {"plixa_memorybank", 0, "the device holds plixa_memorybank\n"},
        {"original", 1,
         "bank 077, line 2:\n  device: \"RESTORED-77\"\n  original: \"" +
             original.substr(bank_077 + 16, original.find(' ', bank_077 + 16) - bank_077 - 16) +
             "\"\nthe device differs from original in 1 bank\n"},
    };
    for (const auto& c : cases) {
        program_session verify;
        // A new simulator for each file, with the memory that the upload left behind. That verify
        // sees RESTORED-77 here shows that the edit outlived the process that received it.
        START_OR_SKIP(
            verify, "plixa_sim",
            program_start{.arguments = {"--memory", "banks", program_path("plixa_banks"), "verify", c.file},
                          .working_directory = download.directory});
        EXPECT_EQ(verify.wait_for_exit(30), c.status) << c.file << verify.errors;
        EXPECT_EQ(verify.screen, c.report) << c.file;
        EXPECT_EQ(verify.file(bank_file), edited) << "verify leaves the backup as it was";
    }
}

} // namespace
