// The simulator's memory file: reading records into banks, refusing texts
// that are not memory bank files, and writing the banks back whole.
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bank_file/durable_replace.h"
#include "emulator/device_emulator.h"
#include "plixa_sim/memory_file.h"
#include "unit/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// Each call fills a new device and returns its banks by value, so callers can change the result
// and still compare with a fresh set.
bank_memory default_banks()
{
    device_emulator device;
    fill_default_banks(device);
    return device.banks;
}

void write_text(const std::string& path, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next one can already read the file. An existing file is cut to nothing first.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SimMemoryText, ADownloadOfTheBanksReadsBackAsTheSameBanks)
{
    device_emulator device;
    fill_default_banks(device);
    const char first_line[] = {'@', 'A', ' ', 'B', '\r', 'C', '\x01', 'D', '\0', 'E', 'F'};
    device.banks[3].lines[0].assign(first_line, sizeof first_line);
    device.banks[3].lines[1].clear();
    device.banks[3].lines[2] = " LEADING  AND \r";
    device.banks[4].lines = {"@@@@@@@@@@@", "*STAR*", ""};
    bank_memory banks;
    memory_parse_error fault;
    ASSERT_TRUE(parse_memory_text(bank_file_text(device), banks, fault)) << fault.line << ": " << fault.error;
    // The banks start without the defaults here, so each one compared must have come from the
    // text.
    for (int i = 0; i < emulated_bank_count; ++i) {
        EXPECT_EQ(banks[i].lines, device.banks[i].lines) << "bank " << i + 1;
    }
}

TEST(SimMemoryText, RecordsNameTheirBanksInAnyOrderAndOthersKeepTheirContents)
{
    bank_memory banks = default_banks();
    memory_parse_error fault;
    ASSERT_TRUE(parse_memory_text("200 @LASTBANK00 TWO THREE 3\n"
                                  "007 @SEVENTH007  \n",
                                  banks, fault))
        << fault.error;
    EXPECT_EQ(banks[199].lines, (std::array<std::string, 3>{"@LASTBANK00", "TWO", "THREE 3"}));
    EXPECT_EQ(banks[6].lines, (std::array<std::string, 3>{"@SEVENTH007", "", ""}));
    EXPECT_EQ(banks[0].lines, default_banks()[0].lines);

    ASSERT_TRUE(parse_memory_text("", banks, fault)) << "an empty file names no bank";
}

TEST(SimMemoryText, ATextThatIsNotAMemoryBankFileIsRefusedWithItsLineAndWhatIsWrong)
{
    const std::string good = "001 @BF001Q0000 A B\n";
    const struct {
        std::string text;
        int line;
        std::string what;
    } cases[] = {
        {good + "2x1 @BF002Q0000 A B\n", 2, "expected a bank number from 001 to 200, found \"2x1\""},
        {"000 @BF000Q0000 A B\n", 1, "expected a bank number from 001 to 200, found \"000\""},
        {"201 @BF201Q0000 A B\n", 1, "expected a bank number from 001 to 200, found \"201\""},
        {good + "\n", 2, "expected a bank number from 001 to 200, found the end of the line"},
        {good + "00", 2, "expected a bank number from 001 to 200, found \"00\""},
        {"001@BF001Q0000 A B\n", 1, "expected a blank after the number of bank 001, found \"@\""},
        {"001\n", 1, "expected a blank after the number of bank 001, found the end of the line"},
        {"001 SHORT A B\n", 1, "line 1 of bank 001 ends after 9 bytes; it must be 11 bytes long"},
        {"001 @BF001Q00000 A B\n", 1,
         "line 1 of bank 001 must be 11 bytes long and followed by a blank, but its 12th byte is \"0\""},
        {"001 @BF001Q0000\n", 1,
         "line 1 of bank 001 must be 11 bytes long and followed by a blank, but its 12th byte is the end of "
         "the line"},
        {"001 @BF001Q0000 NOBLANK\n002 @BF002Q0000 A B\n", 1,
         "line 2 of bank 001 has no blank after it before the end of the line, so line 3 is missing"},
        {"001 @BF001Q0000 A", 1,
         "line 2 of bank 001 has no blank after it before the end of the file, so line 3 is missing"},
        {good + "002 @BF002Q0000 A B", 2,
         "the file ends inside bank 002: the line feed that ends it is missing"},
        {good + "002 @BF002Q0000 A B\n001 @BF001Q0000 C D\n", 3, "bank 001 is given twice, first on line 1"},
        {"\x01\x02\r @BF001Q0000 A B\n", 1,
         "expected a bank number from 001 to 200, found \"\\x01\\x02\\r\""},
    };
    for (const auto& c : cases) {
        bank_memory banks = default_banks();
        memory_parse_error fault;
        EXPECT_FALSE(parse_memory_text(c.text, banks, fault)) << c.text;
        EXPECT_EQ(fault.line, c.line) << c.text;
        EXPECT_EQ(fault.error, c.what) << c.text;
        EXPECT_EQ(banks[0].lines, default_banks()[0].lines) << "a refused text changes no bank";
    }
}

TEST(SimMemoryFile, AMissingFileStartsFromTheDefaultsAndIsCreatedOnSave)
{
    scratch_directory directory;
    device_emulator device;
    fill_default_banks(device);
    memory_file file{.path = directory.file("banks")};
    std::string error;
    // A missing file is no error for the load, which only notes that it did not exist and leaves
    // creating it to the save.
    ASSERT_TRUE(load_memory_file(file, device, error)) << error;
    EXPECT_FALSE(file.existed);
    EXPECT_FALSE(fs::exists(file.path));
    // The banks have not changed since the load, yet the save must write, because there is no file
    // that holds them.
    ASSERT_TRUE(save_memory_file(file, device, error)) << error;
    EXPECT_EQ(read_text(file.path), bank_file_text(device));
    // The mask leaves only the owner's read bit, so the bits that a umask commonly clears do not
    // matter.
    EXPECT_EQ(fs::status(file.path).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST(SimMemoryFile, AFileIsRewrittenOnlyWhenItsBanksChanged)
{
    scratch_directory directory;
    // Two records, with bank 9 before bank 1, so that a rewrite with all banks in order could not
    // pass for the user's own text.
    const std::string text = "009 @NINTHBANK9 X Y\n001 @FIRSTBANK1 A B\n";
    const std::string path = directory.file("banks");
    write_text(path, text);
    device_emulator device;
    fill_default_banks(device);
    memory_file file{.path = path};
    std::string error;
    ASSERT_TRUE(load_memory_file(file, device, error)) << error;
    EXPECT_EQ(device.banks[8].lines[0], "@NINTHBANK9");

    ASSERT_TRUE(save_memory_file(file, device, error)) << error;
    EXPECT_EQ(read_text(path), text) << "unchanged banks leave the file as the user wrote it";

    // The mode is changed after the load, so the rewrite has to keep the mode the file has at the
    // time of the save.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    device.banks[8].lines = {"@CHANGED009", "P", "Q R"};
    ASSERT_TRUE(save_memory_file(file, device, error)) << error;
    EXPECT_EQ(read_text(path), bank_file_text(device));
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A single entry means that only the memory file itself is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory.path), fs::directory_iterator()), 1)
        << "no temporary file is left beside it";
}

TEST(SimMemoryFile, ALinkToTheFileStaysALink)
{
    // The second round has a dangling link, which must load like a missing file and have its
    // target created by the save.
    for (const bool target_exists : {true, false}) {
        scratch_directory directory;
        const std::string target = directory.file("real");
        const std::string link = directory.file("link");
        if (target_exists) {
            // An empty file names no bank, so it loads and the defaults stay.
            write_text(target, "");
        }
        // A relative target is resolved from the directory of the link, not from the working
        // directory of the test.
        fs::create_symlink("real", link);
        device_emulator device;
        fill_default_banks(device);
        memory_file file{.path = link};
        std::string error;
        ASSERT_TRUE(load_memory_file(file, device, error)) << error;
        // Without an edit the save would leave the existing target alone, and the round would show
        // nothing about writing through the link.
        device.banks[0].lines[1] = "EDITED";
        ASSERT_TRUE(save_memory_file(file, device, error)) << error;
        // Renaming a new file onto the link's own name would replace the link, so the save must
        // work on the name it leads to.
        EXPECT_TRUE(fs::is_symlink(link)) << (target_exists ? "to a file" : "to a file not made yet");
        EXPECT_EQ(read_text(target), bank_file_text(device));
    }
}

TEST(SimMemoryFile, AFileThatCannotBeUsedIsReportedByName)
{
    scratch_directory directory;
    const std::string bad = directory.file("bad");
    write_text(bad, "001 @BF001Q0000 A B\n002 SHORT\n");
    device_emulator device;
    memory_file file{.path = bad};
    std::string error;
    EXPECT_FALSE(load_memory_file(file, device, error));
    // The error has the form path:line: reason. "SHORT" ends at the LF after 5 bytes, in the
    // second record.
    EXPECT_EQ(error, bad + ":2: line 1 of bank 002 ends after 5 bytes; it must be 11 bytes long (" + bad +
                         " is left as it is)");
    EXPECT_EQ(read_text(bad), "001 @BF001Q0000 A B\n002 SHORT\n");

    memory_file nowhere{.path = directory.file("missing/banks")};
    // A file in a directory that does not exist loads as a missing one. The trouble shows only in
    // the check for writing, which lets a caller report it before there are banks to lose.
    ASSERT_TRUE(load_memory_file(nowhere, device, error));
    EXPECT_FALSE(check_memory_file_writable(nowhere, error));
    EXPECT_EQ(error, "cannot write " + nowhere.path + " when the program ends: no file can be made in " +
                         directory.file("missing") + " (No such file or directory)");
    EXPECT_FALSE(write_file_durably(nowhere.path, "text", error));
    // The writer gives only the system's reason; naming the file is left to its caller.
    EXPECT_EQ(error, "No such file or directory");
}

// A character device node of the scratch directory's own, standing for the
// null device; empty where nodes cannot be made (without root).
std::string own_character_device(const scratch_directory& directory)
{
    const std::string node = directory.file("node");
    // A failure for whatever reason gives an empty path, which the test takes as a case to skip.
    // The umask may narrow the mode asked for.
    return mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node : std::string();
}

TEST(SimMemoryFile, ANameThatLeadsToAnythingButARegularFileOfItsSizeIsRefusedAndLeftAsItIs)
{
    scratch_directory directory;
    const std::string fifo = directory.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = directory.file("large");
    write_text(large, "");
    // Growing the file by its size alone takes it one byte over the limit, to 1048577, without
    // writing that much data.
    fs::resize_file(large, memory_file_size_limit + 1);
    const std::string node = own_character_device(directory);
    const std::string link = directory.file("link");
    // The link must be refused for what it leads to, so its expected reason is that of the FIFO.
    fs::create_symlink(fifo, link);
    const std::string must_be_regular = ", and the memory file must be a regular file";
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {"/dev/zero", "it is a character device" + must_be_regular},
        {node, "it is a character device" + must_be_regular},
        {fifo, "it is a FIFO" + must_be_regular},
        {link, "it is a FIFO" + must_be_regular},
        {directory.path.string(), "it is a directory" + must_be_regular},
        {large, "it holds more than the 1048576 bytes that a memory file may hold"},
    };
    for (const auto& c : cases) {
        if (c.path.empty()) {
            continue; // no node of our own could be made here
        }
        const fs::file_type type_before = fs::status(c.path).type();
        device_emulator device;
        fill_default_banks(device);
        memory_file file{.path = c.path};
        std::string error;
        // A blocking open of the FIFO for reading would wait for a writer that never comes, and
        // /dev/zero has no end to read to. The load must therefore refuse by type before it does
        // either, or this test hangs.
        EXPECT_FALSE(load_memory_file(file, device, error)) << c.path;
        EXPECT_EQ(error, "cannot use " + c.path + " as the memory file: " + c.why + " (" + c.path +
                             " is left as it is)");
        // The device held the defaults before the load, so a refusal must leave its banks
        // untouched.
        EXPECT_EQ(device.banks, default_banks()) << c.path;
        EXPECT_EQ(fs::status(c.path).type(), type_before) << c.path;
    }
    EXPECT_EQ(fs::file_size(large), memory_file_size_limit + 1);
}

TEST(SimMemoryFile, BanksAreNeverWrittenOverANameThatNoLongerLeadsToARegularFile)
{
    scratch_directory directory;
    const std::string path = directory.file("banks");
    device_emulator device;
    fill_default_banks(device);
    memory_file file{.path = path};
    std::string error;
    ASSERT_TRUE(load_memory_file(file, device, error)) << error;
    // The name was free at the load and becomes a FIFO before the save, so what the load found out
    // no longer holds and the save must look again.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(save_memory_file(file, device, error));
    EXPECT_EQ(error, "cannot write the banks to " + path + ": it is now a FIFO, not a regular file");
    // Still a FIFO: a rename onto the name would have put a regular file in its place.
    EXPECT_TRUE(fs::is_fifo(path));
}

// Bank 100 with these lines, among default banks.
device_emulator device_with_bank_100(const std::array<std::string, 3>& lines)
{
    device_emulator device;
    fill_default_banks(device);
    // The lines are stored without a check, so a device can be made here with a bank that no file
    // could give back.
    device.banks[99].lines = lines;
    return device;
}

TEST(SimMemoryFile, TheMemoryHoldsExactlyTheBanksThatAFileWrittenWithThemGivesBack)
{
    using namespace std::string_literals;
    const struct {
        std::array<std::string, 3> lines;
        std::string refusal; // empty: the memory holds it
    } cases[] = {
        {{"@BF100Q0000", "SIN-100", "L1 G2 @SQR"}, ""},
        {{"@BF100Q0000", "", ""}, ""},
        {{"@BF 100 Q 0", "", " starts with a blank"}, ""},
        {{"@\0\r@@@@@@@@"s, "\r\0"s, "CR \r and NUL \0 inside"s}, ""},
        {{"@BF100Q000", "A", "B"}, "line 1 is 10 bytes long, not 11"},
        {{"@BF100Q00000", "A", "B"}, "line 1 is 12 bytes long, not 11"},
        {{"", "", ""}, "line 1 is 0 bytes long, not 11"},
        {{"@BF100\nQ000", "A", "B"}, "line 1 holds a line feed"},
        {{"@BF100Q0000", "A\nB", "C"}, "line 2 holds a line feed"},
        {{"@BF100Q0000", "A B", "C"}, "line 2 holds a blank"},
        {{"@BF100Q0000", "A", "B\nC"}, "line 3 holds a line feed"},
        {{"@BF100Q0000", "A", std::string(memory_file_size_limit, 'L')},
         "the memory would take more than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        const device_emulator base = device_with_bank_100({"@BF100Q0000", "", ""});
        const emulated_bank bank{c.lines};
        // The new bank is judged together with the others of the base device, since the size limit
        // is on the whole text. 99 is the index of bank 100.
        EXPECT_EQ(memory_file_refusal(base, 99, bank), c.refusal);

        const device_emulator written = device_with_bank_100(c.lines);
        const std::string text = bank_file_text(written);
        bank_memory read_back = default_banks();
        memory_parse_error fault;
        // The size is tested first, so a text over the limit is never parsed and counts as one
        // that does not load.
        const bool loads = text.size() <= memory_file_size_limit && parse_memory_text(text, read_back, fault);
        EXPECT_EQ(loads && read_back == written.banks, c.refusal.empty())
            << "what the memory holds must be what a file gives back: " << c.refusal << fault.error;
    }
}

} // namespace
