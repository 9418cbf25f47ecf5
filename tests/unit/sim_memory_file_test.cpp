// The simulator's memory file: reading records into banks, refusing texts
// that are not memory bank files, and writing the banks back whole.
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "device_model.h"
#include "durable_replace.h"
#include "memory_file.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

bank_memory default_banks()
{
    device_emulator device;
    fill_default_banks(device);
    return device.banks;
}

void write_text(const std::string& path, const std::string& text)
{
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
    memory_parse_error error;
    ASSERT_TRUE(parse_memory_text(bank_file_text(device), banks, error)) << error.line << ": " << error.what;
    for (int i = 0; i < emulated_bank_count; ++i) {
        EXPECT_EQ(banks[i].lines, device.banks[i].lines) << "bank " << i + 1;
    }
}

TEST(SimMemoryText, RecordsNameTheirBanksInAnyOrderAndOthersKeepTheirContents)
{
    bank_memory banks = default_banks();
    memory_parse_error error;
    ASSERT_TRUE(parse_memory_text("200 @LASTBANK00 TWO THREE 3\n"
                                  "007 @SEVENTH007  \n",
                                  banks, error))
        << error.what;
    EXPECT_EQ(banks[199].lines, (std::array<std::string, 3>{"@LASTBANK00", "TWO", "THREE 3"}));
    EXPECT_EQ(banks[6].lines, (std::array<std::string, 3>{"@SEVENTH007", "", ""}));
    EXPECT_EQ(banks[0].lines, default_banks()[0].lines);

    ASSERT_TRUE(parse_memory_text("", banks, error)) << "an empty file names no bank";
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
        memory_parse_error error;
        EXPECT_FALSE(parse_memory_text(c.text, banks, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.what, c.what) << c.text;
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
    ASSERT_TRUE(load_memory_file(file, device, error)) << error;
    EXPECT_FALSE(file.existed);
    EXPECT_FALSE(fs::exists(file.path));
    ASSERT_TRUE(save_memory_file(file, device, error)) << error;
    EXPECT_EQ(read_text(file.path), bank_file_text(device));
    EXPECT_EQ(fs::status(file.path).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST(SimMemoryFile, AFileIsRewrittenOnlyWhenItsBanksChanged)
{
    scratch_directory directory;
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

    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    device.banks[8].lines = {"@CHANGED009", "P", "Q R"};
    ASSERT_TRUE(save_memory_file(file, device, error)) << error;
    EXPECT_EQ(read_text(path), bank_file_text(device));
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory.path), fs::directory_iterator()), 1)
        << "no temporary file is left beside it";
}

TEST(SimMemoryFile, ALinkToTheFileStaysALink)
{
    scratch_directory directory;
    const std::string target = directory.file("real");
    const std::string link = directory.file("link");
    write_text(target, "");
    fs::create_symlink(target, link);
    device_emulator device;
    fill_default_banks(device);
    memory_file file{.path = link};
    std::string error;
    ASSERT_TRUE(load_memory_file(file, device, error)) << error;
    device.banks[0].lines[1] = "EDITED";
    ASSERT_TRUE(save_memory_file(file, device, error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(target), bank_file_text(device));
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
    EXPECT_EQ(error, bad + ":2: line 1 of bank 002 ends after 5 bytes; it must be 11 bytes long (" + bad +
                         " is left as it is)");
    EXPECT_EQ(read_text(bad), "001 @BF001Q0000 A B\n002 SHORT\n");

    memory_file folder{.path = directory.path.string()};
    EXPECT_FALSE(load_memory_file(folder, device, error));
    EXPECT_EQ(error, "cannot read " + directory.path.string() + ": Is a directory");

    memory_file nowhere{.path = directory.file("missing/banks")};
    ASSERT_TRUE(load_memory_file(nowhere, device, error));
    EXPECT_FALSE(check_memory_file_writable(nowhere, error));
    EXPECT_EQ(error, "cannot write " + nowhere.path + " when the program ends: no file can be made in " +
                         directory.file("missing") + " (No such file or directory)");
    EXPECT_FALSE(write_file_durably(nowhere.path, "text", error));
    EXPECT_EQ(error, "No such file or directory");
}

} // namespace
