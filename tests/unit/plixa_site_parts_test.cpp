// plixa_site's parts with logic of their own: the inventory read and
// filled from the adapters' links, the banks two backups differ in, the
// commit's lines and the command line.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plixa_site/bank_changes.h"
#include "plixa_site/inventory.h"
#include "plixa_site/site_command_line.h"
#include "plixa_site/site_commit.h"
#include "unit/scratch_directory.h"

namespace {

TEST(SiteInventory, ReadsOneDeviceALinePassingOverBlankLinesAndComments)
{
    std::vector<site_device> devices;
    std::string error;
    ASSERT_TRUE(read_inventory("# the plant\n\nboiler-1 /dev/serial/by-id/usb-A  # room 2\n"
                               "  \tpump_2.b\tlinks/pump\r\n   \n# end",
                               devices, error))
        << error;
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "boiler-1");
    EXPECT_EQ(devices[0].port, "/dev/serial/by-id/usb-A");
    EXPECT_EQ(devices[0].line, 3);
    EXPECT_EQ(devices[1].name, "pump_2.b");
    EXPECT_EQ(devices[1].port, "links/pump");
    EXPECT_EQ(devices[1].line, 4);
}

// Messages start with the number of the offending line and a colon.
TEST(SiteInventory, RefusesALineThatIsNotOneDeviceNamingItsLine)
{
    struct refusal {
        std::string text;
        std::string error;
    };
    // Made of allowed letters alone, so that its length is the one thing wrong with it.
    const std::string long_name(201, 'a');
    const refusal cases[] = {
        {"a /dev/x\nalone\n", "2: not NAME PORT"},
        {"a /dev/x extra\n", "1: not NAME PORT"},
        {".hidden /dev/x\n",
         "1: '.hidden' is no device name: letters, digits, '.', '_' and '-', not first '.'"},
        {"../up /dev/x\n", "1: '../up' is no device name: letters, digits, '.', '_' and '-', not first '.'"},
        {"a/b /dev/x\n", "1: 'a/b' is no device name: letters, digits, '.', '_' and '-', not first '.'"},
        {"caf\xc3\xa9 /dev/x\n",
         "1: 'caf\xc3\xa9' is no device name: letters, digits, '.', '_' and '-', not first '.'"},
        {long_name + " /dev/x\n",
         "1: '" + long_name + "' is no device name: letters, digits, '.', '_' and '-', not first '.'"},
        {"a /dev/x\n# b\na /dev/y\n", "3: the name 'a' is given twice"},
    };
    for (const refusal& refused : cases) {
        std::vector<site_device> devices;
        std::string error;
        EXPECT_FALSE(read_inventory(refused.text, devices, error)) << refused.text;
        EXPECT_EQ(error, refused.error) << refused.text;
    }
}

TEST(SiteInventory, TheAdaptersLinksBecomeDevicesNamedAfterThem)
{
    scratch_directory folder;
    // The names are picked to clash once cleaned. ':' and '?' become '_', so
    // "usb-Maker:Model?1-if00" takes the name that the next link has already. In byte order ':'
    // sorts before '_', so the link with the colon comes first and keeps the plain name, and the
    // other gets "-2". A leading dot becomes '_'. The port keeps the link's real name throughout,
    // and for that reason "has blank" has to be dropped: an inventory line is split at blanks.
    for (const char* link : {"usb-FTDI_A1-if00-port0", "usb-Maker:Model?1-if00", "usb-Maker_Model_1-if00",
                             ".hidden-adapter", "has blank"}) {
        std::filesystem::create_symlink("/dev/null", folder.file(link));
    }
    const std::vector<site_device> devices = devices_in_link_folder(folder.path.string());
    std::vector<std::string> lines;
    lines.reserve(devices.size());
    for (const site_device& device : devices) {
        lines.push_back(device.name + " " + device.port);
    }
    const std::string at = folder.path.string() + "/";
    EXPECT_EQ(lines, (std::vector<std::string>{"_hidden-adapter " + at + ".hidden-adapter",
                                               "usb-FTDI_A1-if00-port0 " + at + "usb-FTDI_A1-if00-port0",
                                               "usb-Maker_Model_1-if00 " + at + "usb-Maker:Model?1-if00",
                                               "usb-Maker_Model_1-if00-2 " + at + "usb-Maker_Model_1-if00"}))
        << "a link with a blank cannot stand in the inventory, and two names never meet";

    // What inventory_text writes has to satisfy read_inventory, including its rules on names and
    // on repeats.
    std::vector<site_device> read_back;
    std::string error;
    ASSERT_TRUE(read_inventory(inventory_text(devices), read_back, error)) << error;
    EXPECT_EQ(read_back.size(), devices.size());
    // A folder that does not exist gives an empty list and does not throw.
    EXPECT_TRUE(devices_in_link_folder(folder.file("missing")).empty());
    // read_back still holds the devices from the call above, so finding it empty also shows that
    // the reader discards earlier content. The text for no devices must read as having none.
    ASSERT_TRUE(read_inventory(inventory_text({}), read_back, error)) << error;
    EXPECT_TRUE(read_back.empty()) << "the example is a comment";
}

TEST(SiteBankChanges, NamesEachBankWhoseRecordDiffersOrThatOnlyOneFileHolds)
{
    struct change_case {
        const char* what;
        std::string before;
        std::string after;
        std::vector<std::string> changed;
    };
    // Each record is one line that begins with its bank number; the cases change, drop, add or
    // repeat single lines of this text.
    const std::string base = "001 @BF001Q0000 A X\n002 @BF002Q0000 B Y\n003 @BF003Q0000 C Z\n";
    // Banks are matched by number, not by line: with 002 dropped, 003 moves up a line and still
    // counts as the same, and the result is 002 and 004. In the repeated case the first 001 equals
    // the one before, so the change is seen only because the last record counts. An empty text
    // before makes each bank of the text after a changed one.
    const change_case cases[] = {
        {"the same", base, base, {}},
        {"one setting line",
         base,
         "001 @BF001Q0000 A X\n002 @BF002Q0000 B Y2\n003 @BF003Q0000 C Z\n",
         {"002"}},
        {"a bank gone, a bank added",
         base,
         "001 @BF001Q0000 A X\n003 @BF003Q0000 C Z\n004 @BF004Q0000 D W\n",
         {"002", "004"}},
        {"a bank named twice: the last record counts",
         base,
         "001 @BF001Q0000 A X\n002 @BF002Q0000 B Y\n003 @BF003Q0000 C Z\n001 @BF001Q0000 A NEW\n",
         {"001"}},
        {"no file before", "", base, {"001", "002", "003"}},
    };
    for (const change_case& change : cases) {
        EXPECT_EQ(banks_changed(change.before, change.after), change.changed) << change.what;
    }
}

TEST(SiteCommit, EachDeviceHasItsLineInTheCommitMessage)
{
    site_state state;
    // Fills the fields given here and leaves the rest of device_outcome at its defaults, the
    // device's port among them.
    const auto outcome = [](const char* name, backup_result result, std::vector<std::string> banks,
                            const char* reason) {
        device_outcome made;
        made.device.name = name;
        made.result = result;
        made.banks_changed = std::move(banks);
        made.reason = reason;
        return made;
    };
    // One outcome of each kind and a second changed one, to cover "bank" against "banks". The
    // first line counts them as 1 + 2 + 1 + 1 = 5, starting with the new ones, whereas the device
    // lines keep the order of this list.
    state.outcomes = {outcome("boiler", backup_result::changed, {"042", "117"}, ""),
                      outcome("pump", backup_result::changed, {"007"}, ""),
                      outcome("tank", backup_result::unchanged, {}, ""),
                      outcome("new-one", backup_result::new_backup, {}, ""),
                      outcome("gone", backup_result::failed, {}, "no answer within 5 s: /dev/ttyUSB3")};
    EXPECT_EQ(commit_message(state), "Backup of 5 devices: 1 new, 2 changed, 1 unchanged, 1 failed\n\n"
                                     "boiler: banks 042, 117 changed\n"
                                     "pump: bank 007 changed\n"
                                     "tank: unchanged\n"
                                     "new-one: new\n"
                                     "gone: failed: no answer within 5 s: /dev/ttyUSB3\n");
}

TEST(SiteCommandLine, ReadsEachCommandsOptionsAndRefusesWhatMakesNoSense)
{
    site_options options;
    std::string error;
    // The words start with the command, without a program name. Both spellings are mixed, "--jobs
    // 4" and "--timeout=2.5", and a hook command with blanks remains one string. "--" is what lets
    // a folder begin with a hyphen.
    ASSERT_TRUE(read_site_command_line({"backup", "--jobs", "4", "--timeout=2.5", "--on-change",
                                        "mail -s x y", "--on-failure=true", "--hook-timeout", "9",
                                        "--metrics", "/m.prom", "--push", "--", "-site"},
                                       options, error))
        << error;
    EXPECT_EQ(options.command, site_command::backup);
    EXPECT_EQ(options.jobs, 4);
    // timeout is kept as the text that was typed, unlike hook_timeout, which is held as a number.
    EXPECT_EQ(options.timeout, "2.5");
    EXPECT_EQ(options.on_change, "mail -s x y");
    EXPECT_EQ(options.on_failure, "true");
    EXPECT_EQ(options.hook_timeout, 9);
    EXPECT_EQ(options.metrics, "/m.prom");
    EXPECT_TRUE(options.push);
    EXPECT_EQ(options.directory, "-site");

    struct refusal {
        std::vector<std::string> arguments;
        std::string error;
    };
    // An option that backup takes is still refused for init and status, by name. The word after an
    // option is its value even with a leading hyphen, so "--timeout -1" fails as a number and not
    // as an unknown option. The two timeouts have different upper bounds, 3600 and 86400 seconds.
    // A value missing at the end, an empty value after '=' and a value given to a plain switch
    // each have their own message.
    const refusal cases[] = {
        {{}, "no command given"},
        {{"restore", "d"}, "unknown command 'restore'"},
        {{"backup"}, "backup takes one site folder, DIR"},
        {{"backup", "a", "b"}, "backup takes one site folder, DIR"},
        {{"init", "--push", "d"}, "unknown option '--push' for init"},
        {{"status", "--jobs", "2", "d"}, "unknown option '--jobs' for status"},
        {{"backup", "--jobs", "0", "d"}, "--jobs takes a number of 1 to 1024, not '0'"},
        {{"backup", "--jobs=x", "d"}, "--jobs takes a number of 1 to 1024, not 'x'"},
        {{"backup", "--timeout", "-1", "d"},
         "--timeout takes a number of seconds above 0 and at most 3600, not '-1'"},
        {{"backup", "--hook-timeout", "nan", "d"},
         "--hook-timeout takes a number of seconds above 0 and at most 86400, not 'nan'"},
        {{"backup", "--timeout", "3601", "d"},
         "--timeout takes a number of seconds above 0 and at most 3600, not '3601'"},
        {{"backup", "d", "--timeout"}, "--timeout needs a value"},
        {{"backup", "--on-change=", "d"}, "--on-change takes a value that is not empty"},
        {{"backup", "--push=yes", "d"}, "--push takes no value"},
    };
    for (const refusal& refused : cases) {
        // New options for each case, so that nothing read in one refused line carries over to the
        // next.
        site_options refused_options;
        EXPECT_FALSE(read_site_command_line(refused.arguments, refused_options, error))
            << testing::PrintToString(refused.arguments);
        EXPECT_EQ(error, refused.error) << testing::PrintToString(refused.arguments);
    }
}

} // namespace
