// The upload's own table of memory bank files: files whose every record goes
// out, files the upload refuses or stops in, and files with a record that
// breaks the layout a download writes, with what the device receives and
// what the screen shows. plixa_load's upload tests and plixa_banks' check
// both run through it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "emulator/device_emulator.h"

// One bank record with lines free of '@', blanks in line 2 and LFs in line 3,
// so that it goes out exactly as it stands in the file.
struct plain_record {
    std::string number, first, second, third;
};

inline std::string file_of(const std::vector<plain_record>& records)
{
    std::string text;
    for (const plain_record& r : records) {
        text += r.number + " " + r.first + " " + r.second + " " + r.third + "\n";
    }
    return text;
}

// The device receives three setting lines and the bank write command.
inline std::string wire_of(const std::vector<plain_record>& records)
{
    std::string bytes;
    for (const plain_record& r : records) {
        bytes += r.first + "\r" + r.second + "\r" + r.third + "\r*KWB" + r.number + "\r";
    }
    return bytes;
}

// The screen shows each record on a line of its own, the line feed first.
inline std::string screen_of(const std::vector<plain_record>& records)
{
    std::string text;
    for (const plain_record& r : records) {
        text += "\n" + r.number + " " + r.first + " " + r.second + " " + r.third;
    }
    return text;
}

// count records numbered from 001 on whose file is exactly size bytes long;
// the third lines take up the length beyond the smallest records.
inline std::vector<plain_record> records_filling(int count, std::size_t size)
{
    std::vector<plain_record> records;
    const std::size_t smallest = 22 * static_cast<std::size_t>(count);
    const std::size_t spare = size - smallest;
    for (int i = 0; i < count; ++i) {
        char first[16];
        std::snprintf(first, sizeof first, "FIRST%06d", i);
        char number[8];
        std::snprintf(number, sizeof number, "%03d", (i + 1) % 1000);
        std::size_t third = spare / static_cast<std::size_t>(count);
        if (i == count - 1) {
            third += spare % static_cast<std::size_t>(count);
        }
        std::string filler(third, 'x');
        for (std::size_t j = 3; j < filler.size(); j += 4) {
            filler[j] = ' ';
        }
        records.push_back({number, first, "S" + std::string(number), filler});
    }
    return records;
}

// A file whose records each go out as the upload's rules take them apart.
struct upload_rule_case {
    const char* what;
    std::string file;
    std::string wire;
    std::string shown;
};

inline std::vector<upload_rule_case> upload_rule_cases()
{
    return {
        {"'@' anywhere goes out as '*'", "0@1 @BCD@FGHIJ@ L@ @OP\n", "*BCD*FGHIJ*\rL*\r*OP\r*KWB0*1\r",
         "\n0*1 *BCD*FGHIJ* L* *OP"},
        {"blanks inside lines 1 and 3 are data", "003 A B C D E F LM N O P\n",
         "A B C D E F\rLM\rN O P\r*KWB003\r", "\n003 A B C D E F LM N O P"},
        {"an empty line 2 is CR alone", "004 ABCDEFGHIJK  NOP\n", "ABCDEFGHIJK\r\rNOP\r*KWB004\r",
         "\n004 ABCDEFGHIJK  NOP"},
        {"an empty line 3 is CR alone", "005 ABCDEFGHIJK LM \n", "ABCDEFGHIJK\rLM\r\r*KWB005\r",
         "\n005 ABCDEFGHIJK LM "},
        {"records out of order and above 200, each with its own number",
         "150 ABCDEFGHIJK A B\n007 BCDEFGHIJKL C D\n999 CDEFGHIJKLM E F\n",
         "ABCDEFGHIJK\rA\rB\r*KWB150\rBCDEFGHIJKL\rC\rD\r*KWB007\rCDEFGHIJKLM\rE\rF\r*KWB999\r",
         "\n150 ABCDEFGHIJK A B\n007 BCDEFGHIJKL C D\n999 CDEFGHIJKLM E F"},
        {"a record number other than digits is sent as it stands", "\t \x7f ABCDEFGHIJK LM NOP\n",
         "ABCDEFGHIJK\rLM\rNOP\r*KWB\t \x7f\r", "\n\t \x7f ABCDEFGHIJK LM NOP"},
    };
}

// Where the memory bank file stands, for a refusal.
enum class upload_file_kind { no_file, directory, fifo, contents };

// A file the upload refuses, or stops in, with the words of its ERROR line,
// what went out before it stopped and the reason shown on the line after the
// ERROR line, where there is one.
struct upload_refusal_case {
    const char* what;
    upload_file_kind kind;
    std::string file;
    std::string failure;
    std::string wire;
    std::string shown;
    std::string reason = {};
};

inline std::vector<upload_refusal_case> upload_refusal_cases()
{
    const std::string whole = "001 ABCDEFGHIJK LM NOP\n";
    const std::string whole_wire = "ABCDEFGHIJK\rLM\rNOP\r*KWB001\r";
    const std::string whole_shown = "\n001 ABCDEFGHIJK LM NOP";
    device_emulator long_lines;
    fill_default_banks(long_lines);
    for (emulated_bank& bank : long_lines.banks) {
        bank.lines[2] += " WITH A LONGER TAIL";
    }
    return {
        {"no file", upload_file_kind::no_file, "", "can't open file", "", "", "No such file or directory"},
        {"an empty file, which would restore nothing", upload_file_kind::contents, "", "empty file", "", ""},
        {"a directory in the file's place", upload_file_kind::directory, "", "can't open file", "", "",
         "not a regular file"},
        {"a FIFO that nothing writes, in the file's place", upload_file_kind::fifo, "", "can't open file", "",
         "", "not a regular file"},
        {"one byte more than the image holds", upload_file_kind::contents,
         file_of(records_filling(200, 8193)), "file too large", "", ""},
        {"a complete download of long lines", upload_file_kind::contents, bank_file_text(long_lines),
         "file too large", "", ""},
        {"a single record cut in its number", upload_file_kind::contents, "00", "incomplete record", "", ""},
        {"a single record cut in line 1", upload_file_kind::contents, "001 ABCDE", "incomplete record", "",
         ""},
        {"a record cut before the blank behind line 2", upload_file_kind::contents,
         whole + "002 ABCDEFGHIJK LM", "incomplete record", whole_wire, whole_shown},
        {"a last record without its LF", upload_file_kind::contents, whole + "002 ABCDEFGHIJK LM NOP",
         "incomplete record", whole_wire, whole_shown},
    };
}

// A record that breaks the layout a download writes, and the line the
// upload names for it. Its file is a good record, then it, then another
// good record: the bad record's lines would reach the device cut in other
// places than the download stored them, or as further device commands.
struct upload_malformed_case {
    const char* what;
    std::string bad;
    int line;
};

inline const std::string good_record = "001 ABCDEFGHIJK LM NOP\n";
inline const std::string good_record_wire = "ABCDEFGHIJK\rLM\rNOP\r*KWB001\r";
inline const std::string good_record_shown = "\n001 ABCDEFGHIJK LM NOP";

inline std::string file_around(const upload_malformed_case& c)
{
    return good_record + c.bad + good_record;
}

inline std::vector<upload_malformed_case> upload_malformed_cases()
{
    return {
        {"CR LF line ends, as a device that sends them leaves", "002 @BF001Q0000\r SIN-100\r L0 G0\r\n", 2},
        {"a CR inside line 2 that would end the command early", "002 ABCDEFGHIJK L\r*KWB150 NOP\n", 2},
        {"a CR in line 1", "002 ABCDE\rGHIJK LM NOP\n", 2},
        {"a CR in line 3", "002 ABCDEFGHIJK LM NO\rP\n", 2},
        {"an LF in line 1", "002 ABCDE\nGHIJK LM NOP\n", 2},
        {"a line 1 of 10 bytes", "002 ABCDEFGHIJ LM NOP\n", 2},
        {"a line 1 of 12 bytes", "002 ABCDEFGHIJKL LM NOP\n", 2},
        {"no blank after the number", "002xABCDEFGHIJK LM NOP\n", 2},
        {"an '@' in place of the blank after line 1", "002 ABCDEFGHIJK@LM NOP\n", 2},
        {"no blank after line 2", "002 ABCDEFGHIJK LM\n", 2},
        // A CR or LF in the number would end the bank write command early.
        {"a number of three CRs", "\r\r\r ABCDEFGHIJK LM NOP\n", 2},
        {"a CR last in the number", "00\r ABCDEFGHIJK LM NOP\n", 2},
        {"an LF in the number", "0\n2 ABCDEFGHIJK LM NOP\n", 2},
        {"an LF last in the number", "00\n ABCDEFGHIJK LM NOP\n", 2},
    };
}
