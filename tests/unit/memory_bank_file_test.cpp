// The memory bank file's reader: loading into the image and the walk that
// takes bank records apart, never touching a byte outside the loaded ones.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bank_file/memory_bank_file.h"
#include "bank_file/record_walk.h"

namespace {

// Bytes placed so that they end right where an inaccessible page begins: a
// read or write one byte beyond them faults at once, with or without a
// memory checker.
class guarded_bytes {
public:
    // Maps enough whole pages for size bytes plus one more page, and takes away all access to that
    // last one. If the mapping fails, both pointers stay null and the destructor has nothing to
    // unmap.
    explicit guarded_bytes(std::size_t size) : size_(size)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages: with pages of 4096 bytes, size 1 gives 4096 and size 4097
        // gives 8192. Size 0 gives 0, so the guard page is then the whole mapping.
        const std::size_t usable = (size + page - 1) / page * page;
        mapped_length_ = usable + page;
        void* mapping =
            mmap(nullptr, mapped_length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            ADD_FAILURE() << "cannot map guarded memory";
            return;
        }
        mapping_ = static_cast<unsigned char*>(mapping);
        mprotect(mapping_ + usable, page, PROT_NONE);
        // Sets the bytes against the guard page rather than at the start of the mapping: with size
        // 1 and 4096-byte pages they begin at offset 4095. The start is therefore not aligned for
        // anything wider than a byte.
        data_ = mapping_ + usable - size;
    }
    ~guarded_bytes()
    {
        if (mapping_ != nullptr) {
            munmap(mapping_, mapped_length_);
        }
    }
    guarded_bytes(const guarded_bytes&) = delete;
    guarded_bytes& operator=(const guarded_bytes&) = delete;

    unsigned char* data() { return data_; }
    std::span<const unsigned char> bytes() const { return {data_, size_}; }

private:
    std::size_t size_;
    std::size_t mapped_length_ = 0;
    unsigned char* mapping_ = nullptr;
    unsigned char* data_ = nullptr;
};

// Loads the file's bytes through a stream into a guarded image.
struct loaded_file {
    load_result result;
    // A copy of the loaded part, because the guarded image is unmapped when load_bytes returns.
    std::string bytes;
};

loaded_file load_bytes(std::string_view file)
{
    // The image has exactly the size the loader is told, so a write past upload_image_size faults
    // instead of going unnoticed.
    guarded_bytes image(upload_image_size);
    // The cast drops const only to suit fmemopen's signature; a stream opened with "r" does not
    // write to the buffer.
    std::FILE* stream = fmemopen(const_cast<char*>(file.data()), file.size(), "r");
    std::size_t length = 0;
    const load_result result = load_memory_bank_file(
        stream, std::span<unsigned char, upload_image_size>(image.data(), upload_image_size), length);
    std::fclose(stream);
    return {result, std::string(reinterpret_cast<const char*>(image.data()), length)};
}

// The span points into text, and so do the lines of a record walked from it; the text must live as
// long as they are used.
std::span<const unsigned char> as_bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string text_of(std::span<const unsigned char> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(MemoryBankFileLoad, StoresEveryByteWithEachAtSignAsStar)
{
    // The length 16 is given because the text holds a NUL, at which the string would otherwise end
    // after 10 bytes.
    const std::string file = std::string("0@1 @A B\r\n\0@ x@\n", 16);
    const loaded_file loaded = load_bytes(file);
    EXPECT_EQ(loaded.result, load_result::file_loaded);
    EXPECT_EQ(loaded.bytes, std::string("0*1 *A B\r\n\0* x*\n", 16));

    const loaded_file empty = load_bytes("");
    EXPECT_EQ(empty.result, load_result::file_loaded);
    EXPECT_EQ(empty.bytes, "");
}

TEST(MemoryBankFileLoad, TakesExactlyTheImageSizeAndRefusesOneByteMore)
{
    const std::string full(upload_image_size, 'A');
    const loaded_file whole = load_bytes(full);
    EXPECT_EQ(whole.result, load_result::file_loaded);
    EXPECT_EQ(whole.bytes, full);

    // One byte over the limit is the case that tells a full image from a file that goes on; twice
    // the size covers a file far beyond it.
    EXPECT_EQ(load_bytes(full + "A").result, load_result::file_too_large);
    EXPECT_EQ(load_bytes(full + full).result, load_result::file_too_large);
}

TEST(MemoryBankFileLoad, AReadErrorIsNotTheEndOfTheFile)
{
    const std::filesystem::path directory = std::filesystem::temp_directory_path();
    std::FILE* stream = std::fopen(directory.c_str(), "r");
    ASSERT_NE(stream, nullptr) << "a directory opens for reading; its first read fails";
    guarded_bytes image(upload_image_size);
    // A start value other than 0 shows that the loader itself sets the length to 0 when reading
    // fails.
    std::size_t length = 99;
    EXPECT_EQ(
        load_memory_bank_file(
            stream, std::span<unsigned char, upload_image_size>(image.data(), upload_image_size), length),
        load_result::file_unreadable);
    EXPECT_EQ(length, 0u);
    std::fclose(stream);
}

TEST(RecordWalk, TakesTheFieldsOfARecordThatFollowsTheLayout)
{
    const struct {
        const char* what;
        std::string record;
        setting_line_returns returns;
        std::string number, first, second, third;
    } cases[] = {
        {"lines of 11, 2 and 3 bytes", "001 ABCDEFGHIJK LM NOP\n", setting_line_returns::refused, "001",
         "ABCDEFGHIJK", "LM", "NOP"},
        {"blanks in lines 1 and 3", "002 A B C D E F LM N O P\n", setting_line_returns::refused, "002",
         "A B C D E F", "LM", "N O P"},
        {"empty line 2", "003 ABCDEFGHIJK  NOP\n", setting_line_returns::refused, "003", "ABCDEFGHIJK", "",
         "NOP"},
        {"empty lines 2 and 3", "004 ABCDEFGHIJK  \n", setting_line_returns::refused, "004", "ABCDEFGHIJK",
         "", ""},
        {"a number of other bytes than digits", "*x\t ABCDEFGHIJK LM NOP\n", setting_line_returns::refused,
         "*x\t", "ABCDEFGHIJK", "LM", "NOP"},
        {"CRs in every line, where they are kept", "005 A\rCDEFGHIJK L\r \rNOP\r\n",
         setting_line_returns::kept, "005", "A\rCDEFGHIJK", "L\r", "\rNOP\r"},
    };
    for (const auto& c : cases) {
        const std::string file = "999 0123456789A B C\n" + c.record + "000 ";
        const record_walk walk = walk_record(as_bytes(file), 20, c.returns);
        ASSERT_TRUE(record_taken(walk)) << c.what;
        EXPECT_EQ(walk.line_number, 2u) << c.what;
        EXPECT_EQ(std::string(walk.record.number, walk.record.number + 3), c.number) << c.what;
        EXPECT_EQ(text_of(walk.record.lines[0]), c.first) << c.what;
        EXPECT_EQ(text_of(walk.record.lines[1]), c.second) << c.what;
        EXPECT_EQ(text_of(walk.record.lines[2]), c.third) << c.what;
        EXPECT_EQ(walk.next, 20 + c.record.size()) << c.what << ": the next record begins after the LF";
    }
}

TEST(RecordWalk, NamesTheFirstRuleBrokenInTheOrderOfTheBytesWithTheByteAndItsPlace)
{
    constexpr auto refused = setting_line_returns::refused;
    constexpr auto kept = setting_line_returns::kept;
    const struct {
        const char* what;
        std::string record;
        setting_line_returns returns;
        record_rule rule;
        bool at_end;
        unsigned char byte;
        int setting_line;
        std::size_t byte_number;
    } cases[] = {
        {"an LF in the number ends the record after it", "*x\n ABCDEFGHIJK LM NOP\n", refused,
         record_rule::line_end_in_number, false, '\n', 0, 3},
        {"a CR in the number, even where lines keep theirs", "0\r1 ABCDEFGHIJK LM NOP\n", kept,
         record_rule::line_end_in_number, false, '\r', 0, 2},
        {"the LF right after the number", "001\n", refused, record_rule::no_blank_after_number, true, 0, 0,
         0},
        {"no blank after the number", "006xABCDEFGHIJKyLM NOP\n", refused, record_rule::no_blank_after_number,
         false, 'x', 0, 0},
        {"a CR in line 1 comes before the short line it makes", "005 A\nB\rC     D  L  \n", refused,
         record_rule::first_line_short, true, 0, 0, 0},
        {"a CR in line 1, its sixth byte", "001 ABCDE\rGHIJ LM NOP\n", refused,
         record_rule::carriage_return_in_line, false, '\r', 1, 6},
        {"the same line 1 where CRs are kept is too short", "001 ABCDE\rGHIJ LM NOP\n", kept,
         record_rule::no_blank_after_first_line, false, 'L', 0, 0},
        {"a line 1 of 10 bytes puts the blank out of step", "008 ABCDEFGHIJ LM NOP\n", refused,
         record_rule::no_blank_after_first_line, false, 'L', 0, 0},
        {"the LF right after line 1", "001 ABCDEFGHIJK\n", refused, record_rule::no_blank_after_first_line,
         true, 0, 0, 0},
        {"line 2 runs to the LF, not across it", "007 ABCDEFGHIJK L\nM N\n", refused,
         record_rule::no_blank_after_second_line, true, 0, 0, 0},
        {"a CR in line 2 before its missing blank", "001 ABCDEFGHIJK L\rM\n", refused,
         record_rule::carriage_return_in_line, false, '\r', 2, 2},
        {"a CR in line 3, its third byte", "001 ABCDEFGHIJK LM NO\rP\n", refused,
         record_rule::carriage_return_in_line, false, '\r', 3, 3},
    };
    for (const auto& c : cases) {
        const std::string file = "999 0123456789A B C\n" + c.record;
        const record_walk walk = walk_record(as_bytes(file), 20, c.returns);
        EXPECT_FALSE(record_taken(walk)) << c.what;
        EXPECT_TRUE(walk.line_feed_found) << c.what;
        // The search starts at offset 3 because an LF within the number does not end the record:
        // in "*x\n ABC..." the one at offset 2 is passed over. For "001\n" the LF is at 3, so next
        // is 20 + 3 + 1 = 24.
        EXPECT_EQ(walk.next, 20 + c.record.find('\n', 3) + 1) << c.what;
        EXPECT_EQ(walk.broken.rule, c.rule) << c.what;
        EXPECT_EQ(walk.broken.at_record_end, c.at_end) << c.what;
        // At the record's end there is no offending byte to compare.
        if (!c.at_end) {
            EXPECT_EQ(walk.broken.byte, c.byte) << c.what;
        }
        EXPECT_EQ(walk.broken.setting_line, c.setting_line) << c.what;
        EXPECT_EQ(walk.broken.byte_number, c.byte_number) << c.what;
    }
}

TEST(RecordWalk, ARecordCutAnywhereBeforeItsLineFeedIsNotTaken)
{
    // The first record takes 23 bytes with its LF and the second 21. cut stays below 44, so the
    // last LF is never loaded.
    const std::string whole = "001 ABCDEFGHIJK LM NOP\n002 A B C D E F  X Y\n";
    for (const setting_line_returns returns : {setting_line_returns::refused, setting_line_returns::kept}) {
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            // The buffer ends exactly at the cut, so a walk that looks for the missing LF beyond
            // it faults.
            guarded_bytes loaded(cut);
            whole.copy(reinterpret_cast<char*>(loaded.data()), cut);
            // From a cut of 23 on, the first record is whole and the unfinished one begins at 23;
            // at 23 itself nothing of it is left and its length is 0.
            const std::size_t start = cut < 23 ? 0 : 23;
            if (start == 23) {
                ASSERT_TRUE(record_taken(walk_record(loaded.bytes(), 0, returns)))
                    << "the whole first record, cut at " << cut;
            }
            const record_walk walk = walk_record(loaded.bytes(), start, returns);
            EXPECT_FALSE(walk.line_feed_found) << "cut at " << cut;
            EXPECT_FALSE(record_taken(walk)) << "cut at " << cut;
            EXPECT_EQ(walk.length, cut - start) << "cut at " << cut;
            // An unfinished record is not stepped over: a cut at 30 gives length 7 and leaves next
            // at 23.
            EXPECT_EQ(walk.next, start) << "cut at " << cut;
        }
    }
}

// What the taking apart promises for one record, checked against the bytes.
void expect_record_obeys_the_rules(std::span<const unsigned char> loaded, std::size_t start, std::size_t end,
                                   const bank_record& record)
{
    ASSERT_GE(end - start, 18u);
    EXPECT_TRUE(std::equal(record.number, record.number + 3, loaded.begin() + static_cast<long>(start)));
    ASSERT_EQ(record.lines[0].data(), loaded.data() + start + 4);
    ASSERT_EQ(record.lines[0].size(), first_line_length);
    ASSERT_EQ(record.lines[1].data(), loaded.data() + start + 16);
    const unsigned char* after_second = record.lines[1].data() + record.lines[1].size();
    EXPECT_EQ(std::count(record.lines[1].begin(), record.lines[1].end(), ' '), 0);
    EXPECT_EQ(*after_second, ' ');
    ASSERT_EQ(record.lines[2].data(), after_second + 1);
    const unsigned char* after_third = record.lines[2].data() + record.lines[2].size();
    EXPECT_EQ(std::count(record.lines[2].begin(), record.lines[2].end(), '\n'), 0);
    for (const auto& line : record.lines) {
        // This holds only for walks with setting_line_returns::refused; with kept, a CR may stay
        // in a line.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\r'), 0) << "a CR would end a setting line early";
    }
    EXPECT_EQ(*after_third, '\n');
    // The three lines and their separators must fill the record up to its end, with no byte left
    // over.
    EXPECT_EQ(after_third + 1, loaded.data() + end);
}

// A file that is mostly made of records, with random faults: lines 1 of
// other lengths, blanks in lines 2, stray LFs and '@', then a random cut.
std::string random_file(std::mt19937& random)
{
    static const std::string alphabet = "0123456789ABCXYZ @@\n\r*";
    auto byte = [&] { return alphabet[random() % alphabet.size()]; };
    auto run = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += byte();
        }
        return text;
    };
    // About one file in eight is plain noise of up to 63 bytes, without any record layout.
    if (random() % 8 == 0) {
        return run(random() % 64);
    }
    const bool large = random() % 10 == 0;
    // A large file has 190 to 269 records, others 0 to 5; the large ones are there to pass
    // upload_image_size, which the caller expects of more than 10 files.
    const std::size_t records = large ? 190 + random() % 80 : random() % 6;
    std::string file;
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t first = random() % 10 == 0 ? 9 + random() % 5 : first_line_length;
        std::string second = run(random() % 12);
        std::string third = run(random() % 30);
        if (random() % 4 != 0) {
            std::erase(second, ' ');
            std::erase(third, '\n');
        }
        file += run(3) + " " + run(first) + " " + second + " " + third + "\n";
    }
    if (random() % 2 == 0 && !file.empty()) {
        // The new size may be anything from 0 to the full size, so a cut can fall inside a record,
        // right after an LF, or take nothing away.
        file.resize(random() % (file.size() + 1));
    }
    return file;
}

TEST(RecordWalk, RandomAndCutFilesAreTakenApartWithinTheLoadedBytes)
{
    // The fixed seed gives the same sequence of random numbers on each run, so the counts checked
    // at the end do not vary from run to run.
    std::mt19937 random(20240611);
    // These counts keep the test from passing on files that never reach one of the outcomes.
    int records_taken = 0;
    int cut_files = 0;
    int records_refused = 0;
    int too_large = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string file = random_file(random);
        const loaded_file loaded = load_bytes(file);
        if (file.size() > upload_image_size) {
            EXPECT_EQ(loaded.result, load_result::file_too_large);
            ++too_large;
            continue;
        }
        ASSERT_EQ(loaded.result, load_result::file_loaded);
        std::string expected = file;
        std::replace(expected.begin(), expected.end(), '@', '*');
        ASSERT_EQ(loaded.bytes, expected);

        // A second guarded copy, just as long as the loaded bytes: in the image of load_bytes,
        // unused space could lie behind them, and a walk reading too far would not fault.
        guarded_bytes image(loaded.bytes.size());
        loaded.bytes.copy(reinterpret_cast<char*>(image.data()), loaded.bytes.size());
        std::size_t position = 0;
        while (position < loaded.bytes.size()) {
            const std::size_t start = position;
            const record_walk walk = walk_record(image.bytes(), position, setting_line_returns::refused);
            // next stays at start when no LF is found, so without the break the loop would walk
            // the same bytes forever.
            if (!walk.line_feed_found) {
                EXPECT_EQ(walk.next, start);
                ++cut_files;
                break;
            }
            // The upload stops at a record that breaks a rule; the walk
            // goes on past its LF here, so that every record is walked.
            position = walk.next;
            if (!record_taken(walk)) {
                ++records_refused;
                continue;
            }
            expect_record_obeys_the_rules(image.bytes(), start, position, walk.record);
            ++records_taken;
        }
    }
    EXPECT_GT(records_taken, 1000) << "the files hold records that follow the layout";
    EXPECT_GT(cut_files, 500) << "the files are cut";
    EXPECT_GT(records_refused, 1000) << "the files hold records that break the layout";
    EXPECT_GT(too_large, 10) << "some files exceed the image";
}

} // namespace
