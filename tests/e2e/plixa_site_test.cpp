// plixa_site end to end: a site folder whose inventory lists emulated
// devices, each on a pseudo-terminal of its own with banks of its own,
// backed up by the built plixa_site, which runs the built plixa_banks; the
// history checked with git itself.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/command_line_cases.h"
#include "harness/emulated_adapters.h"
#include "harness/program_start.h"
#include "harness/side_process.h"
#include "harness/start_or_skip.h"
#include "harness/temporary_directory.h"
#include "tool/json_reader.h"

namespace fs = std::filesystem;

namespace {

// The test's temporary directories, removed with all they hold when its
// program ends.
class temporary_directories : public testing::Environment {
public:
    // Every path test_directory hands out. Directories stay until the whole program ends, so the
    // files of a failed test can still be read by the tests' own messages, and no test may count
    // on an earlier one's folder being gone.
    std::vector<std::string> made;
    void TearDown() override
    {
        for (const std::string& directory : made) {
            fs::remove_all(directory);
        }
    }
};

// Registered while static objects are set up, before the tests run. googletest owns the object and
// deletes it, so this pointer only lets test_directory reach the list and must never be deleted
// here.
temporary_directories* const directories =
    static_cast<temporary_directories*>(testing::AddGlobalTestEnvironment(new temporary_directories));

// Tests that loop over cases pass the same name on each turn and rely on getting a fresh, empty
// directory each time.
std::string test_directory(const char* name)
{
    std::string directory = make_temporary_directory(name);
    // Noted before the test uses it, so the directory is removed even when an ASSERT leaves the
    // test early.
    directories->made.push_back(directory);
    return directory;
}

// The defaults describe a run that did not end well: a status of -1 matches none of the statuses
// the tests expect, 0 and 2, so such a run fails their check and prints its output as the reason.
struct finished_run {
    int status = -1;    // the exit status; -1 when it ended otherwise or ran on
    std::string output; // standard output and error together
    double seconds = 0;
};

// Runs the command while the adapters are served, within the seconds.
finished_run run_served(std::vector<emulated_adapter>& adapters, const std::vector<std::string>& command,
                        const std::string& log, const std::vector<std::string>& variables = {},
                        double seconds = 60)
{
    finished_run run;
    side_process process;
    fs::remove(log); // the side process adds to its log
    const auto start = std::chrono::steady_clock::now();
    if (!start_side_process(process, command, log, {}, variables)) {
        run.output = "cannot start " + command[0];
        return run;
    }
    // The child talks to adapters that this very process emulates, so a plain wait would leave its
    // requests unanswered. The adapters have to be served until it ends or the seconds are over.
    const bool ended = serve_until_ended(adapters, process, seconds);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read only now, as the log grows while the child runs. A run that outlasted its seconds still
    // gives what it had printed so far.
    run.output = file_text(log);
    // WEXITSTATUS means something only for a child that ended by itself, hence the order of the
    // checks: exit 2 gives 2, while a child killed by a signal or still running gives -1.
    run.status = ended && WIFEXITED(process.status) ? WEXITSTATUS(process.status) : -1;
    return run;
}

// plixa_site with these arguments, the adapters served.
finished_run run_site(std::vector<emulated_adapter>& adapters, const std::vector<std::string>& arguments,
                      const std::string& log, const std::vector<std::string>& variables = {})
{
    // No limit is passed on, so every plixa_site run gets run_served's 60 seconds. A test that
    // expects a quicker end checks the seconds of the result itself.
    std::vector<std::string> command = {program_path("plixa_site")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_served(adapters, command, log, variables);
}

// What git prints for the arguments in the folder.
std::string git_output(const std::string& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"git", "-C", folder};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<emulated_adapter> none;
    // The log goes beside the folder, not into it: for .../plant it is .../plant.git-output, so
    // git status never lists it as untracked. The exit status is dropped and errors come back as
    // text, so a git command that fails shows only when a caller compares the output.
    return run_served(none, command, folder + ".git-output").output;
}

// getline drops each newline and gives no empty line after the last one: "a\nb\n" makes two lines,
// empty text makes none. Callers that take the first line therefore need output that is not empty.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The whole line must match, not a part of it: "tank: new" is not found in a line "tank: new (128
// banks)". Tests that accept more text after the match use find on the output instead.
bool has_line(const std::string& text, const std::string& line)
{
    const std::vector<std::string> lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Adapters named as given, each with banks of its own.
std::vector<emulated_adapter> named_adapters(const std::vector<std::string>& names, bool paced = false)
{
    std::vector<emulated_adapter> adapters(names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        adapters[index].name = names[index];
        // The number differs for each adapter, from 1 up: pump gets 1, boiler 2, tank 3. Because
        // the banks differ too, a backup written to the wrong device's file shows as a mismatch.
        give_own_banks(adapters[index], static_cast<int>(index) + 1);
    }
    std::string error;
    // An EXPECT, since googletest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. A failure is recorded and the test goes on with the lines as they
    // are.
    EXPECT_TRUE(open_adapter_lines(adapters, paced, error)) << error;
    return adapters;
}

// A site folder made by plixa_site init, its inventory listing the
// adapters by their lines.
std::string make_site(std::vector<emulated_adapter>& adapters, const std::string& folder)
{
    const finished_run init = run_site(adapters, {"init", folder}, folder + ".init");
    EXPECT_EQ(init.status, 0) << init.output;
    // Opening truncates the inventory that init wrote, so only the test's devices remain. With no
    // adapters a single comment line is left, and the caller writes its own. The stream closes on
    // return, before any backup can read the file.
    std::ofstream inventory(folder + "/devices");
    inventory << "# the test's devices\n";
    for (const emulated_adapter& adapter : adapters) {
        inventory << adapter.name << " " << adapter.line.slave_path << "\n";
    }
    // The folder as plixa_site names it: its real path.
    return fs::canonical(folder).string();
}

json_value status_document(const std::string& folder)
{
    json_value document;
    std::string error;
    // Text that does not parse is recorded as a failure, and the caller still gets a document to
    // go on with.
    EXPECT_TRUE(json_read(file_text(folder + "/status.json"), document, error)) << error;
    return document;
}

// The device's entry in status.json.
json_value device_status(const std::string& folder, const std::string& name)
{
    // The pointers from json_member lead into this document, so it has to outlive the loop, and
    // the entry found is returned as a copy. Tests that keep such a pointer hold the document in a
    // variable for the same reason.
    const json_value document = status_document(folder);
    if (const json_value* devices = json_member(document, "devices"); devices != nullptr) {
        for (const json_value& device : devices->items) {
            if (json_member_text(device, "name") == name) {
                return device;
            }
        }
    }
    // The failure names the device here, since the empty value returned would only make the
    // caller's own checks fail with less to go on.
    ADD_FAILURE() << name << " is not in status.json";
    return {};
}

std::vector<std::string> strings_of(const json_value* array)
{
    std::vector<std::string> strings;
    // A missing array counts as an empty one, so the two compare alike. Both branches of the
    // condition give a temporary vector, which the loop keeps alive until it ends.
    for (const json_value& item : array != nullptr ? array->items : std::vector<json_value>{}) {
        strings.push_back(item.text);
    }
    return strings;
}

// The files a commit touched, sorted.
std::vector<std::string> files_of_commit(const std::string& folder, const std::string& commit)
{
    // The empty format leaves out the commit's header and message, so that only file names are
    // printed.
    std::vector<std::string> files =
        lines_of(git_output(folder, {"show", "--name-only", "--format=", commit}));
    // Sorted by bytes, which sets the order the expected lists must have: '-' comes before the
    // letters, so "-d4.banks" stands before "a1.banks".
    std::sort(files.begin(), files.end());
    return files;
}

// Three backups in a row on one site, each building on the one before: everything new, one bank
// changed while a foreign file is staged, then nothing changed. The status is asked last, so it
// must tell the third run's results and still remember the changes of the first two.
TEST(PlixaSite, TheFirstBackupIsNewTheNextNamesTheOneBankChangedAndStatusTellsBoth)
{
    std::vector<emulated_adapter> adapters = named_adapters({"pump", "boiler", "tank"});
    const std::string folder = make_site(adapters, test_directory("site-first") + "/plant");

    const finished_run first = run_site(adapters, {"backup", folder}, folder + ".first");
    // An ASSERT, as all that follows needs this first commit to compare with.
    ASSERT_EQ(first.status, 0) << first.output;
    for (const emulated_adapter& adapter : adapters) {
        EXPECT_EQ(file_text(folder + "/" + adapter.name + ".banks"), bank_file_text(adapter.device))
            << adapter.name << ": its own device's banks, exactly";
        EXPECT_TRUE(first.output.find(adapter.name + ": new (") != std::string::npos) << first.output;
        EXPECT_EQ(json_member_text(device_status(folder, adapter.name), "result"), "new");
    }
    const std::string message = git_output(folder, {"log", "-1", "--format=%B"});
    for (const char* line : {"pump: new", "boiler: new", "tank: new"}) {
        EXPECT_TRUE(has_line(message, line)) << message;
    }
    EXPECT_EQ(files_of_commit(folder, "HEAD"),
              (std::vector<std::string>{"boiler.banks", "pump.banks", "tank.banks"}));
    EXPECT_EQ(lines_of(git_output(folder, {"ls-files"})),
              (std::vector<std::string>{".gitattributes", ".gitignore", "boiler.banks", "pump.banks",
                                        "tank.banks"}))
        << "the inventory and status.json are this PC's own";
    // The inventory and status.json exist in the folder by now but are ignored, so they do not
    // appear in this output either.
    EXPECT_EQ(git_output(folder, {"status", "--porcelain"}), "") << "nothing is left uncommitted";

    // Banks are counted from 1 in names but from 0 in the array, so index 41 is bank 042. The
    // device is changed in memory, and the next backup reads the new text over the line.
    adapters[1].device.banks[41].lines[1] = "CHANGED-42";
    // The unnamed stream closes at the end of this statement, so the text is on disk before git
    // add reads the file.
    std::ofstream(folder + "/notes.txt") << "staged by the site's technician, not for the backup\n";
    // A plain git commit would take along whatever is in the index. With this file staged, the
    // checks below show that the backup's commit holds its own files only and leaves the index
    // entry alone.
    git_output(folder, {"add", "notes.txt"});
    const finished_run second = run_site(adapters, {"backup", folder}, folder + ".second");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(git_output(folder, {"status", "--porcelain"}), "A  notes.txt\n")
        << "what was staged stays staged";
    const std::string second_message = git_output(folder, {"log", "-1", "--format=%B"});
    for (const char* line : {"pump: unchanged", "boiler: bank 042 changed", "tank: unchanged"}) {
        EXPECT_TRUE(has_line(second_message, line)) << second_message;
    }
    EXPECT_EQ(files_of_commit(folder, "HEAD"), (std::vector<std::string>{"boiler.banks"}));
    EXPECT_EQ(strings_of(json_member(device_status(folder, "boiler"), "banks_changed")),
              (std::vector<std::string>{"042"}));
    std::vector<std::string> changed_lines;
    // init set a text conversion for *.banks files, so git diff prints readable banks, one line
    // each. The two file header lines also begin with '-' and '+', which is why "---" and "+++"
    // are left out.
    for (const std::string& line : lines_of(git_output(folder, {"diff", "HEAD~1", "HEAD"}))) {
        if ((line[0] == '-' || line[0] == '+') && line.compare(0, 3, "---") != 0 &&
            line.compare(0, 3, "+++") != 0) {
            // Five characters are the sign, the three digits of the bank and a space, as in "-042
            // ". That names the bank without tying the test to its contents.
            changed_lines.push_back(line.substr(0, 5));
        }
    }
    EXPECT_EQ(changed_lines, (std::vector<std::string>{"-042 ", "+042 "}))
        << "git shows the bank that changed";

    // Kept with its newline, as it is only compared with the output of the same command.
    const std::string head = git_output(folder, {"rev-parse", "HEAD"});
    const finished_run third = run_site(adapters, {"backup", folder}, folder + ".third");
    ASSERT_EQ(third.status, 0) << third.output;
    EXPECT_EQ(git_output(folder, {"rev-parse", "HEAD"}), head) << "nothing changed, so nothing is committed";
    EXPECT_TRUE(third.output.find("nothing changed") != std::string::npos) << third.output;

    std::vector<emulated_adapter> none;
    // No adapter is served from here on, so the status has to come from what the backups recorded
    // and not from the devices.
    const finished_run status = run_site(none, {"status", "--json", folder}, folder + ".status");
    ASSERT_EQ(status.status, 0) << status.output;
    json_value document;
    std::string error;
    ASSERT_TRUE(json_read(status.output, document, error)) << error << status.output;
    ASSERT_NE(json_member(document, "devices"), nullptr) << status.output;
    for (const json_value& device : json_member(document, "devices")->items) {
        const json_value* change = json_member(device, "last_change");
        ASSERT_NE(change, nullptr);
        const std::string name = json_member_text(device, "name");
        EXPECT_EQ(json_member_text(device, "result"), "unchanged") << name;
        EXPECT_GT(json_member_number(device, "last_success"), 0) << name;
        // The third run found every device unchanged, yet last_change must not be overwritten by
        // that: pump and tank still tell of the first run, boiler of the second.
        EXPECT_EQ(json_member_text(*change, "what"), name == "boiler" ? "bank 042 changed" : "new") << name;
        // Only a changed device lists banks. One that was new has an empty list, not all of its
        // banks.
        EXPECT_EQ(strings_of(json_member(*change, "banks")),
                  name == "boiler" ? std::vector<std::string>{"042"} : std::vector<std::string>{})
            << name;
    }
    const finished_run table = run_site(none, {"status", folder}, folder + ".table");
    EXPECT_EQ(table.status, 0) << table.output;
    EXPECT_TRUE(table.output.find("bank 042 changed") != std::string::npos) << table.output;
    close_adapter_lines(adapters);
}

// A good first backup gives each device a file and a time of success. Two devices then fail in
// different ways while the other two change, so the second run has to commit a part of the site
// and report the rest.
TEST(PlixaSite, ASilentDeviceAndOneThatHangsUpFailAloneWithinTheirBoundAndKeepTheirBackups)
{
    // The last goes by a name that begins with '-': a file name all the same, never an option.
    std::vector<emulated_adapter> adapters = named_adapters({"a1", "silent", "hangs-up", "-d4"});
    const std::string folder = make_site(adapters, test_directory("site-failures") + "/plant");
    const finished_run first = run_site(adapters, {"backup", folder}, folder + ".first");
    ASSERT_EQ(first.status, 0) << first.output;
    // Taken from one device but compared with both failed ones below, so the test relies on one
    // run giving its devices the same time of success.
    const double first_success = json_member_number(device_status(folder, "silent"), "last_success");

    adapters[1].device.faults.silent = true;
    // The count of bytes sent goes on from the first backup, so the limit is set relative to it.
    // The line drops once 2000 more bytes have gone out, when an answer is already under way,
    // unlike the silent device that never begins one.
    adapters[2].line.faults.hang_up_after_sent = adapters[2].line.bytes_sent + 2000;
    // The two healthy devices get a change at index 116, which is bank 117. Without it the second
    // run would have nothing to commit, and the commit checks below could not tell a skipped
    // device from an unchanged one.
    for (std::size_t index : {0, 3}) {
        adapters[index].device.banks[116].lines[2] = "NEW SETTING " + adapters[index].name;
    }
    // The short timeout keeps the wait for the silent device small enough for the bound checked
    // below.
    const finished_run second = run_site(adapters, {"backup", "--timeout", "1", folder}, folder + ".second");
    // One failed device is enough for status 2, even though the others were read and committed.
    EXPECT_EQ(second.status, 2) << second.output;
    EXPECT_LT(second.seconds, 12) << "the silent device ends within plixa_banks' bound: " << second.output;

    const std::string message = git_output(folder, {"log", "-1", "--format=%B"});
    EXPECT_TRUE(has_line(message, "a1: bank 117 changed")) << message;
    EXPECT_TRUE(has_line(message, "-d4: bank 117 changed")) << message;
    EXPECT_EQ(files_of_commit(folder, "HEAD"), (std::vector<std::string>{"-d4.banks", "a1.banks"}));
    for (const char* name : {"silent", "hangs-up"}) {
        const json_value status = device_status(folder, name);
        EXPECT_EQ(json_member_text(status, "result"), "failed") << name;
        const std::string reason = json_member_text(status, "reason");
        EXPECT_FALSE(reason.empty()) << name;
        // The reason is taken from status.json and looked for in the commit message, so the two
        // places must agree word for word, whatever the reason says.
        EXPECT_TRUE(has_line(message, std::string(name) + ": failed: " + reason)) << message;
        EXPECT_TRUE(second.output.find(std::string("plixa_site: ") + name + ": failed: ") !=
                    std::string::npos)
            << second.output;
        EXPECT_EQ(json_member_number(status, "last_success"), first_success)
            << name << ": its last success stays";
    }
    EXPECT_EQ(git_output(folder, {"status", "--porcelain"}), "") << "the failed backups stay as committed";
    EXPECT_TRUE(second.output.find("2 of 4 devices failed") != std::string::npos) << second.output;
    close_adapter_lines(adapters);
}

// The variables a hook wrote, one NAME=VALUE a line, by name.
std::string variable(const std::string& variables, const std::string& name)
{
    for (const std::string& line : lines_of(variables)) {
        // The name is compared together with its '=', so asking for PLIXA_BANKS would not match a
        // line PLIXA_BANKS_CHANGED=042.
        if (line.compare(0, name.size() + 1, name + "=") == 0) {
            return line.substr(name.size() + 1);
        }
    }
    // Tells a variable that is missing from one that is set but empty: PLIXA_REASON= gives "", no
    // such line gives "(unset)". The hook test depends on this difference.
    return "(unset)";
}

// A first backup without hooks makes all three devices known. The second then meets one of each
// kind, changed, unchanged and failed, so the files the hooks leave behind show exactly which
// hooks ran and with what.
TEST(PlixaSite, EachChangedAndFailedDeviceRunsItsHookWithItsDeviceAndItsBanksDiff)
{
    std::vector<emulated_adapter> adapters = named_adapters({"changes", "stays", "goes-silent"});
    const std::string base = test_directory("site-hooks");
    const std::string folder = make_site(adapters, base + "/plant");
    ASSERT_EQ(run_site(adapters, {"backup", folder}, folder + ".first").status, 0);
    adapters[0].device.banks[41].lines[1] = "HOOKED";
    adapters[2].device.faults.silent = true;
    fs::create_directories(base + "/out");
    // Writes the hook's PLIXA_ variables to one file and its standard input to another, both named
    // after the device and the first argument. The text holds no single quote, because it is
    // wrapped in single quotes below and one would end that argument early.
    const std::string hook =
        "env | grep ^PLIXA_ > \"$OUT/$PLIXA_DEVICE.$1\"; cat > \"$OUT/$PLIXA_DEVICE.$1.in\"";
    // After sh -c, the word hook becomes $0 and the last word $1, so the files are named
    // changes.change and goes-silent.failure. OUT is given to plixa_site and reaches the hooks
    // through its environment.
    const finished_run run =
        run_site(adapters,
                 {"backup", "--timeout", "1", "--on-change", "sh -c '" + hook + "' hook change",
                  "--on-failure", "sh -c '" + hook + "' hook failure", folder},
                 folder + ".second", {"OUT=" + base + "/out"});
    EXPECT_EQ(run.status, 2) << run.output;
    // Taking the first line removes the newline that rev-parse prints, so that it can equal the
    // value of PLIXA_COMMIT.
    const std::string head = lines_of(git_output(folder, {"rev-parse", "HEAD"}))[0];

    const std::string changed = file_text(base + "/out/changes.change");
    EXPECT_EQ(variable(changed, "PLIXA_DEVICE"), "changes");
    EXPECT_EQ(variable(changed, "PLIXA_PORT"), adapters[0].line.slave_path);
    EXPECT_EQ(variable(changed, "PLIXA_FILE"), folder + "/changes.banks");
    EXPECT_EQ(variable(changed, "PLIXA_RESULT"), "changed");
    EXPECT_EQ(variable(changed, "PLIXA_BANKS_CHANGED"), "042");
    // Set but empty, not left out: a missing variable would give "(unset)" here.
    EXPECT_EQ(variable(changed, "PLIXA_REASON"), "");
    EXPECT_EQ(variable(changed, "PLIXA_COMMIT"), head);
    EXPECT_EQ(variable(changed, "PLIXA_SITE"), folder);
    const std::string diff = file_text(base + "/out/changes.change.in");
    // The newline before +042 ties the match to the start of a line, so the bank must appear as an
    // added line of the diff and not somewhere within another one.
    EXPECT_TRUE(diff.find("\n+042 \"@BF042") != std::string::npos &&
                diff.find("\"HOOKED\"") != std::string::npos)
        << "the hook reads the diff of its device's banks: " << diff;

    const std::string failed = file_text(base + "/out/goes-silent.failure");
    EXPECT_EQ(variable(failed, "PLIXA_DEVICE"), "goes-silent");
    EXPECT_EQ(variable(failed, "PLIXA_RESULT"), "failed");
    EXPECT_EQ(variable(failed, "PLIXA_REASON"),
              json_member_text(device_status(folder, "goes-silent"), "reason"));
    EXPECT_NE(variable(failed, "PLIXA_REASON"), "");
    // The list of files below also requires this file to exist, so together they show that the
    // failure hook ran and found its input empty.
    EXPECT_EQ(file_text(base + "/out/goes-silent.failure.in"), "") << "a failure has no diff";

    // A set, since a directory is listed in no particular order.
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(base + "/out")) {
        written.insert(entry.path().filename().string());
    }
    EXPECT_EQ(written, (std::set<std::string>{"changes.change", "changes.change.in", "goes-silent.failure",
                                              "goes-silent.failure.in"}))
        << "no hook for the device that stayed the same, one for each other";
    close_adapter_lines(adapters);
}

// Whether the process of this pid is gone, or only a zombie not yet reaped
// by whoever inherited it, within two seconds.
bool process_gone(const std::string& pid_text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        const std::string stat = file_text("/proc/" + pid_text + "/stat");
        // The line reads like "4711 (sleep) Z 1 ...". The program name in parentheses may itself
        // hold spaces or parentheses, so the last ") " is sought, and the state letter stands two
        // characters after it.
        const std::size_t state = stat.rfind(") ");
        if (stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z')) {
            return true;
        }
        std::vector<emulated_adapter> none;
        // With no adapters to serve this is a pause of 50 ms between two looks. The loop looks at
        // least once before the time is checked.
        serve_for(none, 0.05);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// A device's first backup counts as a change, so the --on-change hook runs without an earlier
// backup. Each case leaves a child of the hook running, to show that stopping the hook's shell
// alone is not enough.
TEST(PlixaSite, AHookThatFailsOrHangsIsStoppedWithWhatItStartedAndChangesNothing)
{
    struct hook_case {
        const char* what;
        std::string command;
        std::string report;
    };
    // Both hooks start a sleep in the background and write its process number to a file. In the
    // first the shell exits by itself with 3 and leaves the sleep behind; in the second the shell
    // sleeps on too, past the limit of 1 second given below.
    const std::vector<hook_case> cases = {
        {"fails", "sleep 300 & echo $! > \"$OUT/child\"; exit 3", "hook failed: exit status 3"},
        {"hangs", "sleep 300 & echo $! > \"$OUT/child\"; sleep 300", "hook did not end within 1 s"},
    };
    for (const hook_case& hook : cases) {
        std::vector<emulated_adapter> adapters = named_adapters({"one"});
        const std::string base = test_directory("site-hook-stopped");
        const std::string folder = make_site(adapters, base + "/plant");
        const finished_run run =
            run_site(adapters, {"backup", "--hook-timeout", "1", "--on-change", hook.command, folder},
                     folder + ".run", {"OUT=" + base});
        EXPECT_EQ(run.status, 0) << hook.what << ": the hook changes no exit status: " << run.output;
        // Far below the 300 seconds of the sleeps, so a run that waited for either of them would
        // fail here or at run_served's limit.
        EXPECT_LT(run.seconds, 10) << hook.what;
        EXPECT_TRUE(run.output.find("plixa_site: one: the --on-change " + hook.report) != std::string::npos)
            << hook.what << ": " << run.output;
        // at throws on an empty list, so a hook that never wrote its child's number ends the test
        // instead of having an arbitrary process checked.
        const std::string child = lines_of(file_text(base + "/child")).at(0);
        EXPECT_TRUE(process_gone(child)) << hook.what << ": what the hook started is stopped with it";
        // The hook's trouble must leave the backup as it was: committed in the history and
        // recorded as new in status.json.
        EXPECT_TRUE(has_line(git_output(folder, {"log", "-1", "--format=%B"}), "one: new")) << hook.what;
        EXPECT_EQ(json_member_text(device_status(folder, "one"), "result"), "new") << hook.what;
        close_adapter_lines(adapters);
    }
}

// Whether a process holds a flock on the folder, as /proc/locks tells
// without taking any lock that could stand in plixa_site's way.
bool folder_locked(const std::string& folder)
{
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        return false;
    }
    char node[64];
    // The kernel writes a lock's file as device major and minor in hexadecimal and the inode in
    // decimal, as in " 08:01:5678 ". The spaces at both ends keep inode 567 from matching 5678.
    // The longest possible text is well within 64 characters.
    std::snprintf(node, sizeof node, " %02x:%02x:%llu ", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    for (const std::string& line : lines_of(file_text("/proc/locks"))) {
        // The kind is checked as well, since the same table lists locks taken with fcntl, which
        // are not the ones looked for.
        if (line.find("FLOCK") != std::string::npos && line.find(node) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(PlixaSite, ASecondBackupOfTheSameSiteAtOnceIsBusyAndTouchesNothing)
{
    // At the line's pace a backup takes over a second: time for a second.
    std::vector<emulated_adapter> adapters = named_adapters({"slow"}, true);
    const std::string folder = make_site(adapters, test_directory("site-busy") + "/plant");
    // The commit made by init, as no backup has run yet.
    const std::string head = git_output(folder, {"rev-parse", "HEAD"});
    side_process first;
    ASSERT_TRUE(start_side_process(first, {program_path("plixa_site"), "backup", folder}, folder + ".first"));
    // Until the first backup holds the folder's lock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The first backup needs its adapter served even while the test only waits for the lock. The
    // loop also ends when the backup exits early or after 20 seconds, and the checks that follow
    // then tell what went wrong.
    while (!folder_locked(folder) && first.running() && std::chrono::steady_clock::now() < end) {
        serve_for(adapters, 0.01);
    }
    // Serving goes on during this run, so the first backup moves ahead meanwhile. The paced line
    // is what keeps it from finishing before the second one has been turned away.
    const finished_run second = run_site(adapters, {"backup", folder}, folder + ".second");
    EXPECT_EQ(second.status, 2) << second.output;
    EXPECT_EQ(second.output, "plixa_site: " + folder + ": busy: another backup of this site is running\n");
    EXPECT_TRUE(first.running()) << "the first backup was still running";
    // The first backup has not written its status yet either, so a file here could only be there
    // too early.
    EXPECT_FALSE(fs::exists(folder + "/status.json")) << "the second backup wrote nothing";
    EXPECT_EQ(git_output(folder, {"rev-parse", "HEAD"}), head);

    // Being interrupted by a second run must not harm the first: it still has to finish, commit
    // and match the device exactly.
    ASSERT_TRUE(serve_until_ended(adapters, first, 60));
    EXPECT_TRUE(WIFEXITED(first.status) && WEXITSTATUS(first.status) == 0) << file_text(folder + ".first");
    EXPECT_EQ(file_text(folder + "/slow.banks"), bank_file_text(adapters[0].device));
    EXPECT_TRUE(has_line(git_output(folder, {"log", "-1", "--format=%B"}), "slow: new"));
    close_adapter_lines(adapters);
}

// plixa_site on two PCs at once: each its own clone of one bare repository
// and its own devices, both backing up with --push at the same moment.
TEST(PlixaSite, TwoPCsPushingAtOnceIntoOneBareRepositoryLoseNothing)
{
    const std::string base = test_directory("site-push");
    // All four adapters are in one list, so waiting for either PC's run serves the devices of
    // both. With a list for each PC, the run not waited for would stall.
    std::vector<emulated_adapter> adapters = named_adapters({"east-1", "east-2", "west-1", "west-2"});
    std::vector<emulated_adapter> none;
    run_served(none, {"git", "init", "-q", "--bare", base + "/shared.git"}, base + "/bare.log");
    const std::string east = base + "/east";
    const std::string west = base + "/west";
    run_served(none, {"git", "clone", "-q", base + "/shared.git", east}, base + "/clone-east.log");
    {
        std::vector<emulated_adapter> east_adapters;
        // No devices are given here, as make_site would list all it gets. The two inventories are
        // written below, each with its own half of the adapters.
        make_site(east_adapters, east);
    }
    // Puts the first commit into the shared repository before the second clone is made, so both
    // PCs start from a common history. The -u sets the upstream that --push needs.
    git_output(east, {"push", "-q", "-u", "origin", "HEAD"});
    run_served(none, {"git", "clone", "-q", base + "/shared.git", west}, base + "/clone-west.log");
    {
        std::vector<emulated_adapter> west_adapters;
        // A clone brings the committed files but neither the local git settings nor the ignored
        // inventory, so the second PC runs init as well.
        make_site(west_adapters, west);
    }
    std::ofstream(east + "/devices") << "east-1 " << adapters[0].line.slave_path << "\neast-2 "
                                     << adapters[1].line.slave_path << "\n";
    std::ofstream(west + "/devices") << "west-1 " << adapters[2].line.slave_path << "\nwest-2 "
                                     << adapters[3].line.slave_path << "\n";

    // Two rounds: at the same moment, then each PC's devices changed and the
    // east PC alone, behind the west's last push, so that its push is
    // refused once and it takes the west's commit first.
    for (int round = 1; round <= 2; ++round) {
        if (round == 2) {
            for (emulated_adapter& adapter : adapters) {
                // Every device changes, at index 9 and so in bank 010, so that both PCs have
                // something to commit and push in the second round.
                adapter.device.banks[9].lines[2] = "ROUND 2";
            }
        }
        side_process east_run;
        side_process west_run;
        const std::string log = base + "/round" + std::to_string(round);
        ASSERT_TRUE(start_side_process(west_run, {program_path("plixa_site"), "backup", "--push", west},
                                       log + ".west"));
        // In round 1 the east run starts while the west's is still going. In round 2 the west has
        // ended and pushed first, so the east's history is certain to be behind.
        if (round == 2) {
            ASSERT_TRUE(serve_until_ended(adapters, west_run, 60));
        }
        ASSERT_TRUE(start_side_process(east_run, {program_path("plixa_site"), "backup", "--push", east},
                                       log + ".east"));
        ASSERT_TRUE(serve_until_ended(adapters, east_run, 60));
        // In round 2 this run has ended already, and the call only has to confirm it.
        ASSERT_TRUE(serve_until_ended(adapters, west_run, 60));
        EXPECT_TRUE(WIFEXITED(east_run.status) && WEXITSTATUS(east_run.status) == 0)
            << file_text(log + ".east");
        EXPECT_TRUE(WIFEXITED(west_run.status) && WEXITSTATUS(west_run.status) == 0)
            << file_text(log + ".west");
    }

    const std::string shared = base + "/shared.git";
    const std::string history = git_output(shared, {"log", "--format=%s", "HEAD"});
    std::vector<std::string> backups;
    for (const std::string& subject : lines_of(history)) {
        // Leaves out the commit of init and any that only joins the two histories, so the count is
        // of backups alone: two PCs in two rounds make 4.
        if (subject.starts_with("Backup of")) {
            backups.push_back(subject);
        }
    }
    EXPECT_EQ(backups.size(), 4u) << "two commits from each PC: " << history;
    const std::string tree = git_output(shared, {"ls-tree", "--name-only", "HEAD"});
    for (const emulated_adapter& adapter : adapters) {
        EXPECT_TRUE(has_line(tree, adapter.name + ".banks")) << tree;
        // HEAD:NAME prints the stored file itself, so it can be compared whole. The devices hold
        // their round 2 text by now, so a push that lost the later commit would show here.
        EXPECT_EQ(git_output(shared, {"show", "HEAD:" + adapter.name + ".banks"}),
                  bank_file_text(adapter.device))
            << adapter.name << ": the shared history holds its latest backup";
    }
    const json_value east_status = status_document(east);
    const json_value* push = json_member(east_status, "push");
    ASSERT_NE(push, nullptr);
    EXPECT_TRUE(json_member(*push, "pushed") != nullptr && json_member(*push, "pushed")->boolean);
    close_adapter_lines(adapters);
}

// A port on loopback that nothing listens on just now.
int free_loopback_port()
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is zero, which lets the kernel choose a free one; getsockname then
    // reads which it was. Once the socket is closed another program may take the port, so a caller
    // has to be ready to try again.
    const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(listener);
    return bound ? ntohs(address.sin_port) : -1;
}

// The body of GET /metrics from the exporter on the port; empty when it
// does not answer.
std::string scrape(int port)
{
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // HTTP/1.0 without keep-alive makes the server close the connection after its answer,
        // which ends the read loop below with a count of 0.
        const std::string request = "GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n";
        if (write(connection, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t count = 0; (count = read(connection, buffer, sizeof buffer)) > 0;) {
                answer.append(buffer, static_cast<std::size_t>(count));
            }
        }
    }
    close(connection);
    // The blank line after the headers ends in "\r\n\r\n", four characters, and the body begins
    // right after them. An answer cut off before that point counts as none.
    const std::size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? "" : answer.substr(body + 4);
}

// Debian's node exporter, reading only the textfile folder, scraped once.
std::string exporter_scrape(const std::string& textfiles, const std::string& log)
{
    // Each attempt takes a new port. If another program got hold of the last one, the exporter
    // exits, the inner loop ends at once and the next attempt starts. A program that cannot be
    // started at all is not tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = free_loopback_port();
        side_process exporter;
        if (!start_side_process(exporter,
                                {"prometheus-node-exporter", "--collector.disable-defaults",
                                 "--collector.textfile", "--collector.textfile.directory=" + textfiles,
                                 "--web.listen-address=127.0.0.1:" + std::to_string(port)},
                                log)) {
            return "";
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (exporter.running() && std::chrono::steady_clock::now() < end) {
            // The exporter needs a moment before it listens. Until then the connection is refused,
            // the body is empty, and the loop asks again every 50 ms for up to 10 seconds.
            if (std::string body = scrape(port); !body.empty()) {
                return body;
            }
            std::vector<emulated_adapter> none;
            serve_for(none, 0.05);
        }
    }
    return "";
}

// Checks the written file first and the exporter's reading of it afterwards, so that most of the
// test still counts on a machine without the exporter.
TEST(PlixaSite, TheNodeExporterReadsTheMetricsOfEveryDevice)
{
    std::vector<emulated_adapter> adapters = named_adapters({"up", "down"});
    // Silent from the very start, so this device has no success at all. That is what the missing
    // timestamp below depends on.
    adapters[1].device.faults.silent = true;
    const std::string base = test_directory("site-metrics");
    const std::string folder = make_site(adapters, base + "/plant");
    fs::create_directories(base + "/textfiles");
    const finished_run run =
        run_site(adapters, {"backup", "--timeout", "1", "--metrics", base + "/textfiles/plixa.prom", folder},
                 folder + ".run");
    EXPECT_EQ(run.status, 2) << run.output;

    const std::string metrics = file_text(base + "/textfiles/plixa.prom");
    const std::string site = "site=\"" + folder + "\"";
    // The device that was read is new, and a new device counts as 0 changed banks. The device
    // count includes the one that failed.
    for (const std::string& line : {"plixa_backup_success{" + site + ",device=\"up\"} 1",
                                    "plixa_backup_success{" + site + ",device=\"down\"} 0",
                                    "plixa_backup_banks_changed{" + site + ",device=\"up\"} 0",
                                    "plixa_backup_devices{" + site + "} 2"}) {
        EXPECT_TRUE(has_line(metrics, line)) << line << " in:\n" << metrics;
    }
    const std::string last_success = "plixa_backup_last_success_timestamp_seconds{" + site + ",device=\"";
    // The time itself cannot be known beforehand, so only its first digit is matched: Unix times
    // from 1000000000 to 1999999999 begin with 1.
    EXPECT_NE(metrics.find(last_success + "up\"} 1"), std::string::npos) << metrics;
    EXPECT_EQ(metrics.find(last_success + "down\"}"), std::string::npos) << "down never succeeded:\n"
                                                                         << metrics;
    EXPECT_NE(metrics.find("plixa_backup_duration_seconds{" + site + ",device=\"down\"} "),
              std::string::npos);
    // One entry means the metrics file and nothing else. Whatever lies in this folder is offered
    // to the exporter's collector, so leftovers matter.
    EXPECT_EQ(std::distance(fs::directory_iterator(base + "/textfiles"), fs::directory_iterator{}), 1)
        << "no temporary file is left beside the metrics";

    SKIP_OR_FAIL_UNLESS(on_path("prometheus-node-exporter"), "the node exporter cannot read the metrics here",
                        "prometheus-node-exporter is not installed (tests/install-test-tools installs it)");
    const std::string scraped = exporter_scrape(base + "/textfiles", base + "/exporter.log");
    ASSERT_FALSE(scraped.empty()) << file_text(base + "/exporter.log");
    EXPECT_TRUE(has_line(scraped, "node_textfile_scrape_error 0")) << scraped;
    // The same metrics as above, but with the device label before the site: the exporter gives
    // labels in alphabetical order, not in the order of the file.
    for (const std::string& line :
         {"plixa_backup_success{device=\"up\"," + site + "} 1",
          "plixa_backup_success{device=\"down\"," + site + "} 0", "plixa_backup_devices{" + site + "} 2"}) {
        EXPECT_TRUE(has_line(scraped, line)) << line << " in what the exporter serves:\n" << scraped;
    }
    close_adapter_lines(adapters);
}

TEST(PlixaSite, APCThatCannotPushKeepsItsCommitAndSaysSo)
{
    struct push_case {
        const char* what;
        bool upstream;       // the branch has an upstream
        std::string message; // after "can't push, the commit is kept here: "
    };
    const push_case cases[] = {
        {"no upstream", false, "no upstream to push to: set one with git branch --set-upstream-to"},
        {"the upstream gone", true, "does not appear to be a git repository"},
    };
    for (const push_case& push : cases) {
        std::vector<emulated_adapter> adapters = named_adapters({"kept"});
        const std::string base = test_directory("site-no-push");
        std::vector<emulated_adapter> none;
        // Without an upstream, plixa_site init makes the repository itself and there is no remote.
        // With one, the folder must be a clone before make_site runs, so that the remote is
        // already set.
        if (push.upstream) {
            run_served(none, {"git", "init", "-q", "--bare", base + "/shared.git"}, base + "/bare.log");
            run_served(none, {"git", "clone", "-q", base + "/shared.git", base + "/plant"},
                       base + "/clone.log");
        }
        const std::string folder = make_site(adapters, base + "/plant");
        if (push.upstream) {
            // The push has to come first, since it sets the upstream. Removing the shared
            // repository afterwards leaves the branch pointing at a path that is gone.
            git_output(folder, {"push", "-q", "-u", "origin", "HEAD"});
            fs::remove_all(base + "/shared.git");
        }
        const finished_run run = run_site(adapters, {"backup", "--push", folder}, folder + ".run");
        EXPECT_EQ(run.status, 2) << push.what << ": " << run.output;
        const std::string said = "plixa_site: " + folder + ": can't push, the commit is kept here: ";
        const std::size_t at = run.output.find(said);
        // The reason is searched from the position of the prefix onward, so it must follow it. For
        // the second case it is git's own wording that has to be passed on.
        EXPECT_TRUE(at != std::string::npos && run.output.find(push.message, at) != std::string::npos)
            << push.what << ": " << run.output;
        EXPECT_TRUE(has_line(git_output(folder, {"log", "-1", "--format=%B"}), "kept: new")) << push.what;
        // The failed push must leave a finished commit and a clean folder, so that a later push
        // can still deliver it.
        EXPECT_EQ(git_output(folder, {"status", "--porcelain"}), "") << push.what;
        const json_value status = status_document(folder);
        const json_value* pushed = json_member(status, "push");
        ASSERT_NE(pushed, nullptr) << push.what;
        EXPECT_FALSE(json_member(*pushed, "pushed")->boolean) << push.what;
        // The device itself was backed up well, so its result stays new although the run as a
        // whole ended with 2.
        EXPECT_EQ(json_member_text(device_status(folder, "kept"), "result"), "new") << push.what;
        close_adapter_lines(adapters);
    }
}

TEST(PlixaSite, InitMakesAFolderASiteOnceAndLeavesASiteAsItIs)
{
    std::vector<emulated_adapter> none;
    const std::string base = test_directory("site-init");
    const std::string folder = base + "/new-site";
    const finished_run made = run_site(none, {"init", folder}, base + "/init.log");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_TRUE(made.output.find("no adapter is plugged in") != std::string::npos) << made.output;
    EXPECT_EQ(file_text(folder + "/.gitattributes"), "*.banks diff=plixa\n");
    EXPECT_EQ(file_text(folder + "/.gitignore"), "/devices\n/status.json\n");
    // The path is in single quotes because git hands this command to a shell, which would
    // otherwise split a path with spaces.
    EXPECT_EQ(git_output(folder, {"config", "diff.plixa.textconv"}),
              "'" + program_path("plixa_banks") + "' show --plain\n");
    EXPECT_EQ(lines_of(git_output(folder, {"ls-files"})),
              (std::vector<std::string>{".gitattributes", ".gitignore"}));
    EXPECT_EQ(git_output(folder, {"log", "--format=%s"}), "A site of PLIXA devices\n");
    EXPECT_EQ(git_output(folder, {"status", "--porcelain"}), "") << "the inventory is not the history's";
    const std::string inventory = file_text(folder + "/devices");
    // The examples in a new inventory are commented out, so no device is listed until someone adds
    // a line. The backup that follows ends with 2 for that reason.
    EXPECT_TRUE(inventory.find("\n# pump-house /dev/ttyS0\n") != std::string::npos) << inventory;
    const finished_run empty = run_site(none, {"backup", folder}, base + "/empty.log");
    EXPECT_EQ(empty.status, 2) << "an inventory of examples only backs nothing up: " << empty.output;

    // Appends, as someone using the site would. The second init has to leave this line in place
    // and add no commit.
    std::ofstream(folder + "/devices", std::ios::app) << "mine /dev/null\n";
    const std::string edited = file_text(folder + "/devices");
    const finished_run again = run_site(none, {"init", folder}, base + "/again.log");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(again.output, fs::canonical(folder).string() + " is a site already: left as it is\n");
    EXPECT_EQ(file_text(folder + "/devices"), edited);
    EXPECT_EQ(git_output(folder, {"log", "--format=%s"}), "A site of PLIXA devices\n");

    // A repository of the site's own keeps what it holds.
    const std::string own = base + "/own";
    run_served(none, {"git", "init", "-q", own}, base + "/own.log");
    std::ofstream(own + "/notes.txt") << "the plant's notes\n";
    // Written without a newline at its end on purpose: init has to end this line before adding its
    // own, or the result would be "*.tmp/devices" and neither pattern would work.
    std::ofstream(own + "/.gitignore") << "*.tmp";
    git_output(own, {"add", "notes.txt", ".gitignore"});
    // The identity is given for this one command, so the commit does not depend on the git
    // settings of the machine.
    git_output(own, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "notes"});
    const finished_run kept = run_site(none, {"init", own}, base + "/kept.log");
    EXPECT_EQ(kept.status, 0) << kept.output;
    EXPECT_EQ(file_text(own + "/.gitignore"), "*.tmp\n/devices\n/status.json\n");
    EXPECT_EQ(file_text(own + "/notes.txt"), "the plant's notes\n");
    // git log lists the newest first, so init's commit stands on top of the one that was there
    // before.
    EXPECT_EQ(lines_of(git_output(own, {"log", "--format=%s"})),
              (std::vector<std::string>{"A site of PLIXA devices", "notes"}));
}

// Each case is compared with the whole output, so a refusal must be the only thing said. Line
// numbers in the messages count from 1, and each faulty line is the second, after one that is
// valid by itself.
TEST(PlixaSite, ABackupRefusesAFolderOrAnInventoryItCannotUseBeforeAnyDeviceIsRead)
{
    struct refusal {
        const char* what;
        std::string inventory; // empty: no site made
        std::string message;   // after "plixa_site: FOLDER"
    };
    const refusal cases[] = {
        {"no site", "", ": not a site folder: make it one with plixa_site init FOLDER"},
        {"a line of one word", "a /dev/null\nalone\n", "/devices:2: not NAME PORT"},
        {"a name twice", "a /dev/null\na /dev/zero\n", "/devices:2: the name 'a' is given twice"},
        {"comments only", "# none yet\n", "/devices: no devices listed: add a line NAME PORT for each"},
    };
    for (const refusal& refused : cases) {
        std::vector<emulated_adapter> none;
        std::string folder = test_directory("site-refused") + "/plant";
        if (refused.inventory.empty()) {
            fs::create_directory(folder);
        } else {
            folder = make_site(none, folder);
            std::ofstream(folder + "/devices") << refused.inventory;
        }
        // In the case without a site this is git's error text instead of a commit, and the same
        // text comes back after the backup, so the comparison holds there as well.
        const std::string head = git_output(folder, {"rev-parse", "HEAD"});
        const finished_run run = run_site(none, {"backup", folder}, folder + ".log");
        EXPECT_EQ(run.status, 2) << refused.what;
        std::string message = "plixa_site: " + folder + refused.message + "\n";
        // Only the first case has the word FOLDER in its message, as part of the command it
        // suggests. Its six letters are replaced by the real path; the other messages stay as they
        // are.
        if (const std::size_t at = message.find("FOLDER"); at != std::string::npos) {
            message.replace(at, 6, folder);
        }
        EXPECT_EQ(run.output, message) << refused.what;
        EXPECT_FALSE(fs::exists(folder + "/status.json")) << refused.what;
        EXPECT_EQ(git_output(folder, {"rev-parse", "HEAD"}), head) << refused.what;
    }
}

// On a terminal each device's line shows as its read ends; elsewhere, as
// under a timer, every line comes at the end in the inventory's order.
TEST(PlixaSite, OnATerminalEachDeviceShowsAsItEndsElsewhereInTheInventorysOrder)
{
    SKIP_OR_FAIL_UNLESS(on_path("script"), "no terminal can be given to plixa_site here",
                        "script (Debian's bsdutils) is not installed");
    for (const bool terminal : {true, false}) {
        std::vector<emulated_adapter> adapters = named_adapters({"slow", "fast"});
        // Only the first device in the inventory is slowed. It would be printed first by order and
        // last by speed, which is what tells the two ways of showing apart.
        adapters[0].pace.paced = true;
        adapters[0].pace.out_bytes_per_second = 3000; // two seconds and more for its backup
        const std::string folder = make_site(adapters, test_directory("site-terminal") + "/plant");
        // script takes the command as a single string and gives it to a shell, so neither path may
        // hold a space.
        const std::string backup = program_path("plixa_site") + " backup " + folder;
        const finished_run run =
            terminal ? run_served(adapters, {"script", "-qefc", backup, "/dev/null"}, folder + ".log")
                     : run_site(adapters, {"backup", folder}, folder + ".log");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::size_t slow = run.output.find("slow: new");
        const std::size_t fast = run.output.find("fast: new");
        ASSERT_NE(slow, std::string::npos) << run.output;
        ASSERT_NE(fast, std::string::npos) << run.output;
        // One comparison for both turns: fast must stand before slow on a terminal and after it
        // elsewhere.
        EXPECT_EQ(fast < slow, terminal) << run.output;
        close_adapter_lines(adapters);
    }
}

TEST(PlixaSite, HelpVersionAndABadCommandLine)
{
    // Each row gives the arguments, the exit status and two expected texts, the first used by the
    // runs that succeed and the second by those refused with 2. The 0 for --jobs is the nearest
    // value below the allowed range.
    const command_line_case cases[] = {
        {{"--help"}, 0, "Usage: plixa_site init DIR\n", ""},
        {{"backup", "--help"}, 0, "Usage: plixa_site init DIR\n", ""},
        {{"--version"}, 0, "plixa_site (PLIXA serial utilities) ", ""},
        {{}, 2, "", bad_command_line("plixa_site", "no command given")},
        {{"backup", "--jobs", "0", "d"},
         2,
         "",
         bad_command_line("plixa_site", "--jobs takes a number of 1 to 1024, not '0'")},
        {{"status"}, 2, "", bad_command_line("plixa_site", "status takes one site folder, DIR")},
    };
    EXPECT_COMMAND_LINES("plixa_site", cases);
}

} // namespace
