// plixa_banks --json end to end: each command's document parses with
// python3's json module, keeps every byte of a bank, and says what the
// text form says, with the same exit status.
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "emulator/device_emulator.h"
#include "harness/default_banks.h"
#include "harness/side_process.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

// The sessions of these tests start in helpers, which cannot run a test
// again as root: each test does so first where this user makes no session.
#define SESSIONS_HERE_OR_AS_ROOT() NAMESPACE_OR_SKIP(serial_device_path, "no program session can run here")

// Parses the document strictly and prints each value on a line of its own
// as PATH=VALUE, an empty object or array as {} or []. A string is turned
// back into its bytes (U+0000 to U+00FF a byte each, any other character
// its UTF-8) and shown as the text form shows bytes, between quotes. With a
// second argument, also writes the records of the document's banks there
// as a memory bank file.
const char* const flatten_script = R"(
import json, sys
document = json.load(open(sys.argv[1], encoding='utf-8'))
def raw(text):
    return b''.join(bytes([ord(c)]) if ord(c) < 256 else c.encode('utf-8') for c in text)
def shown(data):
    names = {13: '\\r', 10: '\\n', 9: '\\t', 92: '\\\\', 34: '\\"'}
    return '"' + ''.join(names.get(b) or (chr(b) if 32 <= b <= 126 else '\\x%02X' % b) for b in data) + '"'
def walk(path, value):
    if isinstance(value, dict):
        if not value: print(path + '={}')
        for key, item in value.items(): walk(path + '.' + key if path else key, item)
    elif isinstance(value, list):
        if not value: print(path + '=[]')
        for index, item in enumerate(value): walk(path + '.' + str(index), item)
    elif isinstance(value, str):
        print(path + '=' + shown(raw(value)))
    else:
        print(path + '=' + json.dumps(value))
walk('', document)
if len(sys.argv) > 2:
    with open(sys.argv[2], 'wb') as file:
        for bank in document['banks']:
            file.write(b' '.join([raw(bank['number'])] + [raw(line) for line in bank['lines']]) + b'\n')
)";

// A parsed document: each value by its path; parsed is false when python3
// refused the document.
struct document {
    // Also stays false, with output left empty, when python3 could not be started at all.
    bool parsed = false;
    std::string output; // what python3 said, for the failure messages
    // Keys are the paths that the script prints, such as banks.0.lines.1, with array indexes
    // counted from 0. A string keeps its quotes and escapes here; a number, true, false or null
    // stands bare, so the string "null" and the value null stay distinct.
    std::map<std::string, std::string> values;

    // A path that the document lacks gives <absent> instead of a failure or a new entry, so a test
    // can tell a key left out from one that holds null, [] or {}.
    std::string operator[](const std::string& path) const
    {
        const auto found = values.find(path);
        return found == values.end() ? "<absent>" : found->second;
    }
    // The value between its quotes.
    std::string text(const std::string& path) const
    {
        // Takes off the outer quotes alone: escapes such as \x01 stay as they are, ready to
        // compare with the text form. A bare value, <absent> included, comes back unchanged.
        const std::string quoted = (*this)[path];
        return quoted.size() >= 2 && quoted.front() == '"' ? quoted.substr(1, quoted.size() - 2) : quoted;
    }
    // How many items the array at the path holds.
    std::size_t count(const std::string& path) const
    {
        // Probes path.0, path.1 and so on until one is not there. An item that is an object or
        // array has no entry of its own, just longer keys such as banks.0.line, so the probe takes
        // the first key not below banks.0 and looks at how it starts. An empty array, null and an
        // absent path all count as 0, so a test that must tell them apart compares the value
        // itself.
        std::size_t items = 0;
        while (values.lower_bound(path + "." + std::to_string(items)) != values.end() &&
               values.lower_bound(path + "." + std::to_string(items))
                   ->first.starts_with(path + "." + std::to_string(items))) {
            ++items;
        }
        return items;
    }
};

// Runs python3 on the document that the session printed, in its directory.
document parse(const program_session& session, const std::string& bank_file = "")
{
    // Python reads the document from a file, so the bytes that the program printed reach it
    // unchanged. A second parse of the same session writes the same file again.
    session.write_file("document.json", session.screen);
    std::vector<std::string> command = {"python3", "-c", flatten_script,
                                        session.directory + "/document.json"};
    if (!bank_file.empty()) {
        command.push_back(session.directory + "/" + bank_file);
    }
    side_process python;
    document parsed;
    const std::string log = session.directory + "/python.log";
    if (!start_side_process(python, command, log)) {
        return parsed;
    }
    // The wait is bounded, so a python3 that hangs can't hold up the test run for good.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (python.running() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    parsed.output = file_text(log);
    // The exit code has a meaning only after a normal exit, so WIFEXITED is asked first; death by
    // a signal counts as not parsed.
    parsed.parsed = WIFEXITED(python.status) && WEXITSTATUS(python.status) == 0;
    std::size_t start = 0;
    // After a refusal the output is an error report and not PATH=VALUE lines, so it is kept for
    // the failure message and no value is taken from it.
    while (parsed.parsed && start < parsed.output.size()) {
        const std::size_t end = parsed.output.find('\n', start);
        const std::string line = parsed.output.substr(start, end - start);
        // Splits at the first = sign, so one inside the value stays part of it. A line feed inside
        // a string was printed as \n, which is why one line of output is one value.
        parsed.values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        start = end == std::string::npos ? parsed.output.size() : end + 1;
    }
    return parsed;
}

// The messages on standard error after "plixa_banks: ", each as the text
// form shows bytes, between quotes: what the document's failures hold.
std::vector<std::string> messages_of(const std::string& errors)
{
    std::vector<std::string> messages;
    const std::string lead = "plixa_banks: ";
    for (std::size_t at = errors.find(lead); at != std::string::npos; at = errors.find(lead, at + 1)) {
        // The lead counts only at the start of a line: a message that quotes the same words
        // further on is not split in two. Lines without the lead are left out.
        if (at == 0 || errors[at - 1] == '\n') {
            const std::size_t end = errors.find('\n', at);
            // Takes the rest of the line after the lead: "plixa_banks: device busy: x" gives
            // "device busy: x". With no line feed at the end, the length becomes larger than what
            // is left and substr stops at the end of the text.
            messages.push_back(errors.substr(at + lead.size(), end - at - lead.size()));
        }
    }
    return messages;
}

// The document's failures are the messages of standard error, in order,
// and its exit status is the program's.
void expect_failures_and_status(const document& json, const program_session& session, int status,
                                const std::string& what)
{
    const std::vector<std::string> messages = messages_of(session.errors);
    // The counts must agree before the messages are compared pairwise. A fatal failure here leaves
    // this function and not the test that called it.
    ASSERT_EQ(json.count("failures"), messages.size()) << what << session.errors << json.output;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        EXPECT_EQ(json.text("failures." + std::to_string(index)), messages[index]) << what;
    }
    EXPECT_EQ(json["exit_status"], std::to_string(status)) << what;
}

// Runs plixa_banks with the arguments, with and without --json after the
// command word, on copies of the files and of the device; gives the text
// form's session and the document, checked to parse and to carry the same
// failures and exit status.
struct both_forms {
    // Each form has a session of its own, and with it a directory and an emulated device, so what
    // one run writes can't change what the other starts from.
    program_session text;
    program_session json;
    document parsed;
    // The exit status of the text form, which the other form must match; -1 until that run has
    // been waited for.
    int status = -1;
};

// Returns nothing, as the fatal assertion in it requires, and so hands its results back through
// run. The first of the arguments has to be the command word. The names in them should be the same
// for both sessions, since the two standard errors are compared byte for byte.
void run_both_forms(both_forms& run, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& files, void (*device)(device_emulator&))
{
    std::vector<std::string> with_json = arguments;
    // Puts --json right behind the command word: check absent becomes check --json absent.
    with_json.insert(with_json.begin() + 1, "--json");
    // Both sessions are made ready in the same way before either program starts. The device
    // function runs after the default banks are filled in, or they would overwrite the banks that
    // it changes.
    for (program_session* session : {&run.text, &run.json}) {
        fill_default_banks(session->device);
        if (device != nullptr) {
            device(session->device);
        }
        for (const auto& [name, contents] : files) {
            session->write_file(name, contents);
        }
    }
    START_OR_SKIP(run.text, "plixa_banks", program_start{.arguments = arguments});
    run.status = run.text.wait_for_exit(30);
    START_OR_SKIP(run.json, "plixa_banks", program_start{.arguments = with_json});
    EXPECT_EQ(run.json.wait_for_exit(30), run.status) << arguments[0] << run.json.errors;
    run.parsed = parse(run.json);
    ASSERT_TRUE(run.parsed.parsed) << arguments[0] << ": the document parses\n"
                                   << run.json.screen << run.parsed.output;
    // --json changes standard output alone: the messages on standard error have to be the same in
    // both forms, besides being listed in the document.
    EXPECT_EQ(run.json.errors, run.text.errors) << arguments[0];
    expect_failures_and_status(run.parsed, run.json, run.status, arguments[0]);
}

// Every byte that a setting line may hold: all but NUL, LF and CR; line 2
// also holds no blank.
std::string every_setting_byte(bool blank)
{
    std::string bytes;
    // The counter is an int because an unsigned char could not pass 0xFF and the loop would not
    // end. The result has 253 bytes with the blank and 252 without it.
    for (int value = 1; value <= 0xFF; ++value) {
        if (value != '\n' && value != '\r' && (blank || value != ' ')) {
            bytes += static_cast<char>(value);
        }
    }
    return bytes;
}

TEST(PlixaBanksJson, ShowKeepsEveryByteOfEveryBankAndAgreesWithThePlainTable)
{
    SESSIONS_HERE_OR_AS_ROOT();
    const std::string line_2 = every_setting_byte(false);
    const std::string line_3 = every_setting_byte(true);
    const std::string file = "001 " + line_3.substr(0, 11) + " " + line_2 + " " + line_3 + "\n" + "002 " +
                             line_3.substr(line_3.size() - 11) + " " + line_2.substr(100) + " \n" +
                             "003 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80@@ \xc4\x80 \xed\xa0\x80\xc3\n";
    both_forms run;
    run_both_forms(run, {"show", "--plain", "banks"}, {{"banks", file}}, nullptr);
    ASSERT_EQ(run.status, 0) << run.text.errors;
    // Parses the same document again, this time also writing its banks back as a file; comparing
    // that with the input shows that no byte was lost or changed on the way.
    const document copy = parse(run.json, "copy");
    ASSERT_TRUE(copy.parsed) << copy.output;
    EXPECT_EQ(run.json.file("copy"), file) << "the document turned back into the file";
    std::string table;
    // Rebuilds the plain table from the document. The table shows the number bare and the three
    // lines between quotes, hence text() for the one and the plain value for the others.
    for (std::size_t bank = 0; bank < run.parsed.count("banks"); ++bank) {
        const std::string at = "banks." + std::to_string(bank);
        table += run.parsed.text(at + ".number") + " " + run.parsed[at + ".lines.0"] + " " +
                 run.parsed[at + ".lines.1"] + " " + run.parsed[at + ".lines.2"] + "\n";
        // Line numbers of the file count from 1 while the array counts from 0.
        EXPECT_EQ(run.parsed[at + ".line"], std::to_string(bank + 1));
    }
    EXPECT_EQ(table, run.text.screen);
    // The key is present and holds an empty array when no bank is lacking.
    EXPECT_EQ(run.parsed["missing"], "[]");
}

TEST(PlixaBanksJson, ShowOfChosenBanksHoldsThemAloneAsThePlainTableDoes)
{
    SESSIONS_HERE_OR_AS_ROOT();
    both_forms run;
    run_both_forms(run, {"show", "--plain", "--banks", "2,42", "banks"}, {{"banks", banks_text({})}},
                   nullptr);
    ASSERT_EQ(run.status, 0) << run.text.errors;
    // Fatal, because the table below is built from exactly these two entries.
    ASSERT_EQ(run.parsed.count("banks"), 2u) << run.json.screen;
    std::string table;
    for (const char* at : {"banks.0", "banks.1"}) {
        table += run.parsed.text(std::string(at) + ".number") + " " +
                 run.parsed[std::string(at) + ".lines.0"] + " " + run.parsed[std::string(at) + ".lines.1"] +
                 " " + run.parsed[std::string(at) + ".lines.2"] + "\n";
    }
    EXPECT_EQ(table, run.text.screen);
    EXPECT_TRUE(run.text.screen.starts_with("002 ")) << run.text.screen;
}

TEST(PlixaBanksJson, ShowNamesABankMissingAndARecordThatBreaksTheLayoutAsTheTextDoes)
{
    SESSIONS_HERE_OR_AS_ROOT();
    // Record 002 breaks the layout twice: its first line has six bytes where eleven are due, and
    // there is no third line.
    const std::string file = "001 ABCDEFGHIJK LM NOP\n002 SHORT\x01 X\n";
    both_forms run;
    // The banks are asked for as 2, 1, 9, yet the document gives 001 before 002, and 9 comes back
    // as 009 among the missing.
    run_both_forms(run, {"show", "banks", "2", "1", "9"}, {{"banks", file}}, nullptr);
    EXPECT_EQ(run.status, 2);
    const document& json = run.parsed;
    EXPECT_EQ(json.count("banks"), 2u);
    EXPECT_EQ(json["banks.0.lines.2"], "\"NOP\"");
    EXPECT_EQ(json["banks.1.number"], "\"002\"");
    EXPECT_EQ(json["banks.1.fault"], "\"malformed record\"");
    // A malformed record is given from right behind its number, so the blank that follows 002 is
    // part of the value.
    EXPECT_EQ(json["banks.1.as_it_stands"], "\" SHORT\\x01 X\"");
    EXPECT_NE(run.text.screen.find("malformed, as it stands: " + json["banks.1.as_it_stands"]),
              std::string::npos)
        << run.text.screen;
    EXPECT_EQ(json["missing.0"], "\"009\"");
    EXPECT_EQ(json.count("missing"), 1u);
}

// check's findings written out in the text form's words from the document.
std::string check_findings_as_text(const document& json)
{
    // Joins the entries of one finding with commas, or says none when there are none; how an entry
    // is worded is left to the function passed in.
    const auto items = [&json](const std::string& path, auto item) {
        std::string text;
        for (std::size_t index = 0; index < json.count(path); ++index) {
            text += (text.empty() ? "" : ", ") + item(path + "." + std::to_string(index));
        }
        return text.empty() ? "none" : text;
    };
    const std::string twice = items("banks_named_twice", [&json](const std::string& at) {
        std::string lines;
        for (std::size_t line = 0; line < json.count(at + ".lines"); ++line) {
            lines += (line == 0 ? "" : ", ") + json[at + ".lines." + std::to_string(line)];
        }
        return json.text(at + ".bank") + " (lines " + lines + ")";
    });
    std::string missing;
    // Folds runs of consecutive numbers into ranges: 007, 010, 011, 012 becomes "007, 010-012".
    // The inner loop moves last on while the next number is first plus its distance from index,
    // and index then jumps past the run, which is why the for line has no step. std::stoi reads
    // base 10 by default, so leading zeros as in 010 do no harm.
    for (std::size_t index = 0; index < json.count("banks_missing");) {
        const std::string first = json.text("banks_missing." + std::to_string(index));
        std::size_t last = index;
        while (last + 1 < json.count("banks_missing") &&
               std::stoi(json.text("banks_missing." + std::to_string(last + 1))) ==
                   std::stoi(first) + static_cast<int>(last + 1 - index)) {
            ++last;
        }
        const std::string end = json.text("banks_missing." + std::to_string(last));
        missing += (missing.empty() ? "" : ", ") + first + (last == index ? "" : "-" + end);
        index = last + 1;
    }
    const std::string outside = items("numbers_outside", [&json](const std::string& at) {
        return json.text(at + ".number") + " (line " + json[at + ".line"] + ")";
    });
    const std::string order = items("records_out_of_order", [&json](const std::string& at) {
        return json.text(at + ".number") + " on line " + json[at + ".line"] + " after " +
               json.text(at + ".after");
    });
    // The caller looks for this block as a whole in the text, so the labels, their order and the
    // indentation must match the program's output exactly.
    return "  banks named twice: " + twice +
           "\n  banks missing, kept as they are: " + (missing.empty() ? "none" : missing) +
           "\n  numbers outside 001 to 200: " + outside + "\n  records out of order: " + order + "\n";
}

TEST(PlixaBanksJson, CheckGivesEachRecordAndFindingAsTheTextDoes)
{
    SESSIONS_HERE_OR_AS_ROOT();
    const std::string defaults = banks_text({});
    // Cut from one record number to the next, line feed included. The blank in the search keeps it
    // on the record number: a first line such as @BF005Q2812 has no blank behind its 005.
    const std::string record_5 =
        defaults.substr(defaults.find("005 "), defaults.find("006 ") - defaults.find("005 "));
    const std::string without_7 =
        defaults.substr(0, defaults.find("007 ")) + defaults.substr(defaults.find("008 "));
    const struct {
        const char* what;
        std::string file;
        std::vector<std::string> chosen; // --banks and its list, where banks are chosen
    } cases[] = {
        {"a sound backup", defaults, {}},
        {"bank 005 named twice, 007 lacking, a number 000 and one out of order",
         without_7 + record_5 + "000 ABCDEFGHIJK LM NOP\n",
         {}},
        {"a malformed record 003", defaults.substr(0, defaults.find("003 ")) + "003 SHORT X\n", {}},
        {"an empty file", "", {}},
        {"bank 042 chosen from a backup that lacks 007", without_7, {"--banks", "42"}},
        {"banks 007 and 042 chosen from a backup that lacks 007", without_7, {"--banks", "7,42"}},
    };
    for (const auto& c : cases) {
        both_forms run;
        std::vector<std::string> arguments = {"check"};
        arguments.insert(arguments.end(), c.chosen.begin(), c.chosen.end());
        arguments.push_back("banks");
        run_both_forms(run, arguments, {{"banks", c.file}}, nullptr);
        const document& json = run.parsed;
        const std::string& text = run.text.screen;
        // The first line of the text form tells which outcome to expect in the document: the whole
        // file sent, nothing sent, or, when neither wording matches, a part of it.
        const bool whole = text.starts_with("banks: U sends every record\n");
        EXPECT_EQ(json["sends_whole_file"], whole ? "true" : "false") << c.what;
        EXPECT_EQ(json["refused"], text.starts_with("banks: U sends nothing") ? "true" : "false") << c.what;
        EXPECT_EQ(json["sound_backup"], run.status == 0 ? "true" : "false") << c.what;
        // The total is counted from the results of the single records and then looked up in the
        // text, which ties the list of records to the summary.
        std::size_t sent = 0;
        for (std::size_t record = 0; record < json.count("records"); ++record) {
            const std::string at = "records." + std::to_string(record);
            sent += json[at + ".result"] == "\"sent\"" ? 1 : 0;
            EXPECT_NE(json[at + ".line"], "<absent>") << c.what;
        }
        // The line feed and the comma behind the numbers are part of the search, so that 20 is not
        // found at the start of 200.
        EXPECT_NE(text.find("  records sent: " + std::to_string(sent) +
                            "\n  bytes sent: " + json["bytes_sent"] + ", "),
                  std::string::npos)
            << c.what << text;
        // The findings are compared only for a file that is not refused.
        if (json["refused"] == "false") {
            EXPECT_NE(text.find(check_findings_as_text(json)), std::string::npos)
                << c.what << "\n"
                << text << check_findings_as_text(json);
        }
        // Unless the whole file is sent, the document names a fault, and the text has to hold the
        // same words.
        if (!whole) {
            EXPECT_NE(text.find(json.text("fault.what")), std::string::npos) << c.what << text;
        }
    }
}

TEST(PlixaBanksJson, CheckOfAFileThatCannotBeReadSaysWhyWithStatus2)
{
    SESSIONS_HERE_OR_AS_ROOT();
    both_forms run;
    run_both_forms(run, {"check", "absent"}, {}, nullptr);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.parsed["file"], "\"absent\"");
    EXPECT_EQ(run.parsed.count("failures"), 1u);
    // Compared by value because count() would give 0 for an empty array too, and here the key
    // itself has to be absent.
    EXPECT_EQ(run.parsed["records"], "<absent>") << "no findings for a file not read";
}

TEST(PlixaBanksJson, APortRefusedBeforeTheDeviceIsReachedIsAFailureOfTheDocument)
{
    SESSIONS_HERE_OR_AS_ROOT();
    both_forms run;
    // A regular file of the same path for both runs, so that their messages
    // are the same.
    run_both_forms(run, {"read", "--port", "/etc/passwd", "backup.banks"}, {}, nullptr);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.parsed.count("failures"), 1u) << run.json.errors;
    // The outcome is stated even though the command failed before it reached the device.
    EXPECT_EQ(run.parsed["written"], "false");
}

// The difference of a document as diff and verify print it, each side
// under its key in the document and its label in the text.
std::string differences_as_text(const document& json, const std::string& first_key, const std::string& first,
                                const std::string& second_key, const std::string& second)
{
    std::string text;
    for (std::size_t index = 0; index < json.count("differences"); ++index) {
        const std::string at = "differences." + std::to_string(index);
        const std::string bank = json.text(at + ".bank");
        // The key may be missing or null; both mean that there is nothing to say about restoring
        // this bank.
        if (json[at + ".not_restorable"] != "<absent>" && json[at + ".not_restorable"] != "null") {
            text += "bank " + bank + ": not restorable: " + json.text(at + ".not_restorable") + "\n";
        }
        // Each difference has to carry only_in, null when both sides hold the bank: an absent key
        // does not equal null and would add a line here that the program did not print.
        if (json[at + ".only_in"] != "null") {
            text += "bank " + bank + ": only in " +
                    (json.text(at + ".only_in") == first_key ? first : second) + "\n";
        }
        for (std::size_t line = 0; line < json.count(at + ".lines_differing"); ++line) {
            const std::string number = json[at + ".lines_differing." + std::to_string(line)];
            const std::string index_of_line = std::to_string(std::stoi(number) - 1);
            text += "bank " + bank + ", line " + number + ":\n  " + first + ": " +
                    json[at + "." + first_key + "." + index_of_line] + "\n  " + second + ": " +
                    json[at + "." + second_key + "." + index_of_line] + "\n";
        }
    }
    return text;
}

TEST(PlixaBanksJson, DiffGivesEveryBankThatDiffersWithBothSidesAsTheTextDoes)
{
    SESSIONS_HERE_OR_AS_ROOT();
    // The keys of the changes count from 0, so 4 is bank 005.
    const std::string first = banks_text({{4, {"@BF005Q2812", "A\x01\xff", "B\xc3\xa9"}}});
    std::string second = banks_text({{4, {"@BF005Q2812", "C", "B\xc3\xa9 "}}});
    second.erase(second.find("007 "), second.find("008 ") - second.find("007 "));
    second += "201 ABCDEFGHIJK LM NOP\n";
    const struct {
        const char* what;
        std::string second;
        std::size_t differences;
    } cases[] = {{"three banks differ", second, 3}, {"the same banks", first, 0}};
    for (const auto& c : cases) {
        both_forms run;
        run_both_forms(run, {"diff", "a", "b"}, {{"a", first}, {"b", c.second}}, nullptr);
        EXPECT_EQ(run.status, c.differences == 0 ? 0 : 1) << c.what;
        EXPECT_EQ(run.parsed.count("differences"), c.differences) << c.what;
        // For two equal files both sides of this comparison are empty: diff then prints nothing.
        EXPECT_EQ(differences_as_text(run.parsed, "first", "a", "second", "b"), run.text.screen) << c.what;
    }
}

// verify's summary line from the document.
std::string verify_summary(const document& json, const std::string& file)
{
    const std::size_t differing = json.count("differences");
    // The count is kept as the text of the number, so it is compared with "0" and "1" below. Two
    // differences and one bank not in the file banks give "the device differs from banks in 2
    // banks; 1 bank of the device not in banks, not compared".
    const std::string not_in_file = json["banks_not_in_file"];
    std::string text = differing == 0 ? "the device holds " + file
                                      : "the device differs from " + file + " in " +
                                            std::to_string(differing) + " bank" + (differing == 1 ? "" : "s");
    if (not_in_file != "0") {
        text += "; " + not_in_file + " bank" + (not_in_file == "1" ? "" : "s") + " of the device not in " +
                file + ", not compared";
    }
    return text + "\n";
}

TEST(PlixaBanksJson, VerifyGivesEveryBankThatDiffersWithTheDevicesAndTheFilesLines)
{
    SESSIONS_HERE_OR_AS_ROOT();
    std::string file = banks_text({{4, {"@BF005Q2812", "FILE-SIDE", "X"}}});
    file.erase(file.find("009 "), file.find("010 ") - file.find("009 "));
    file += "250 ABCDEFGHIJK LM NOP\n";
    const struct {
        const char* what;
        void (*device)(device_emulator&);
        int status;
    } cases[] = {
        {"the device differs", [](device_emulator& device) { device.banks[6].lines[1] = "A B"; }, 1},
        {"a silent device", [](device_emulator& device) { device.faults.silent = true; }, 2},
    };
    for (const auto& c : cases) {
        both_forms run;
        // The short timeout keeps the case of the silent device from waiting long.
        run_both_forms(run, {"verify", "--timeout", "0.5", "banks"}, {{"banks", file}}, c.device);
        EXPECT_EQ(run.status, c.status) << c.what << run.text.errors;
        const document& json = run.parsed;
        EXPECT_EQ(json["file"], "\"banks\"") << c.what;
        // std::stod throws on <absent> or null, so this also checks that the time is there and is
        // a number.
        EXPECT_GE(std::stod(json["seconds"]), 0.0) << c.what;
        // A comparison that did not take place is null, not an empty array, which would say that
        // the device holds the file. There is no summary to compare either.
        if (c.status == 2) {
            EXPECT_EQ(json["differences"], "null") << c.what;
            continue;
        }
        EXPECT_EQ(differences_as_text(json, "device", "device", "file", "banks") +
                      verify_summary(json, "banks"),
                  run.text.screen)
            << c.what;
        EXPECT_EQ(json["differences.0.bank"], "\"005\"") << c.what;
        EXPECT_EQ(json["differences.0.file.1"], "\"FILE-SIDE\"") << c.what;
    }
}

TEST(PlixaBanksJson, ReadGivesTheBanksReadAndTheFileOrWhatFailed)
{
    SESSIONS_HERE_OR_AS_ROOT();
    // The three cases separate reading from writing: a bank with a first line too short gives
    // status 1, where the 200 banks are read but no backup is written, while a silent device gives
    // status 2 and no bank read.
    const struct {
        const char* what;
        void (*device)(device_emulator&);
        int status;
    } cases[] = {
        {"a backup taken", nullptr, 0},
        {"a bank that could not be sent back",
         [](device_emulator& device) { device.banks[4].lines[0] = "SHORT"; }, 1},
        {"a silent device", [](device_emulator& device) { device.faults.silent = true; }, 2},
    };
    for (const auto& c : cases) {
        both_forms run;
        run_both_forms(run, {"read", "--timeout", "0.5", "copy"}, {}, c.device);
        EXPECT_EQ(run.status, c.status) << c.what << run.text.errors;
        const document& json = run.parsed;
        EXPECT_EQ(json["file"], "\"copy\"") << c.what;
        EXPECT_EQ(json["written"], c.status == 0 ? "true" : "false") << c.what;
        EXPECT_EQ(run.json.file("copy"), run.text.file("copy")) << c.what;
        EXPECT_GE(std::stod(json["seconds"]), 0.0) << c.what;
        if (c.status == 0) {
            ASSERT_EQ(json.count("banks_read"), 200u) << c.what;
            EXPECT_EQ(json["banks_read.41"], "\"042\"") << c.what;
            EXPECT_EQ(run.text.screen, "copy: 200 banks read, " + json["bytes"] + " bytes\n") << c.what;
            // The size given in the document is checked against the file itself, not just against
            // the text form's sentence.
            EXPECT_EQ(json["bytes"], std::to_string(run.json.file("copy").size())) << c.what;
        } else {
            EXPECT_EQ(json.count("banks_read"), c.status == 1 ? 200u : 0u) << c.what;
        }
    }
}

TEST(PlixaBanksJson, WriteGivesTheBanksSentAndTheReadBackOrWhatFailed)
{
    SESSIONS_HERE_OR_AS_ROOT();
    // Key 76 is bank 077, the one that the last case has the device refuse.
    const std::string file = banks_text({{76, {"@BF077Q2812", "RESTORED-77", "L9 G1 @SQR"}}});
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string file;
        void (*device)(device_emulator&);
        int status;
        std::size_t sent;
        // The expected differences as JSON: [] for read back and equal, null for not read back. An
        // empty string stands for differences that are there but not spelled out here; the
        // comparison with the text form covers them.
        const char* differences;
    } cases[] = {
        {"sent and read back", {"write", "banks"}, file, nullptr, 0, 200, "[]"},
        {"sent, not read back", {"write", "--no-verify", "banks"}, file, nullptr, 0, 200, "null"},
        {"a file the upload stops in",
         {"write", "banks"},
         file.substr(0, file.size() - 1),
         nullptr,
         1,
         0,
         "null"},
        {"a bank write the device refuses",
         {"write", "banks"},
         file,
         [](device_emulator& device) {
             // A text returned here refuses the write and gives the reason; an empty one accepts
             // it. Just bank 077 is refused, so the other banks arrive and the read-back finds the
             // difference.
             device.refuse_bank_write = [](const device_emulator&, int index, const emulated_bank&) {
                 return index == 76 ? std::string("the memory is full") : std::string();
             };
         },
         1,
         200,
         ""},
    };
    for (const auto& c : cases) {
        both_forms run;
        run_both_forms(run, c.arguments, {{"banks", c.file}}, c.device);
        EXPECT_EQ(run.status, c.status) << c.what << run.text.errors;
        const document& json = run.parsed;
        EXPECT_EQ(json.count("banks_sent"), c.sent) << c.what;
        EXPECT_GE(std::stod(json["seconds"]), 0.0) << c.what;
        EXPECT_LT(std::stod(json["seconds"]), 30.0) << c.what << ": the time of this command alone";
        // 199 belongs to the case whose file lacks its final line feed: the last record is then
        // incomplete and not counted, and nothing is sent.
        EXPECT_EQ(json["records_in_file"], c.status == 0 || c.sent > 0 ? "200" : "199") << c.what;
        if (c.sent > 0) {
            EXPECT_EQ(json["banks_sent.76"], "\"077\"") << c.what;
            // The document and the text may agree while the uploads do not, so the two emulated
            // devices are compared as well.
            EXPECT_EQ(run.json.device.banks, run.text.device.banks) << c.what;
        }
        // Made a std::string because comparing the pointers would not compare the text. Both []
        // and the empty string mean that a read-back took place.
        EXPECT_EQ(json["read_back"], std::string(c.differences) == "null" ? "false" : "true") << c.what;
        if (json["read_back"] == "true") {
            EXPECT_EQ(differences_as_text(json, "device", "device", "file", "banks") +
                          verify_summary(json, "banks"),
                      run.text.screen)
                << c.what;
        }
        if (*c.differences != '\0') {
            EXPECT_EQ(json["differences"], c.differences) << c.what;
        }
    }
}

} // namespace
