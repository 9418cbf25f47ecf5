// The simulated device's memory kept in a file between runs, in the layout
// of the memory bank file that a download writes: one record a bank,
// "NNN line1 line2 line3" and an LF, line 1 being exactly 11 bytes, line 2
// running to the next blank and line 3 to the LF.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "emulator/device_emulator.h"

using bank_memory = std::array<emulated_bank, emulated_bank_count>;

// The largest memory file the simulator takes: far more than any memory
// bank file, whose 200 records a download writes in a few kilobytes.
inline constexpr std::size_t memory_file_size_limit = std::size_t{1} << 20;

struct memory_file {
    std::string path = {};        // as the user named it
    std::string write_path = {};  // where it is written: past any symbolic link
    bool existed = false;         // false: it is created when the program ends
    std::string loaded_text = {}; // the banks as loaded, in the form they are written in
};

// Where and why a text is not a memory file.
struct memory_parse_error {
    int line = 0; // 1 for the first line of the file
    std::string error;
};

// Reads records into the banks they name, in any order, each taken apart
// as the upload takes it; banks that no record names keep their contents. A bank named twice, a number
// outside 001 to 200, a line 1 of other than 11 bytes, a line 2 without the blank after it or a file that
// ends inside a record refuses the whole text, and the banks stay as they were.
bool parse_memory_text(std::string_view text, bank_memory& banks, memory_parse_error& fault);

// Loads the banks from the file named by file.path into the device. A file
// that does not exist loads nothing. Returns false with a message naming the
// file (and for a text that does not parse, its line) otherwise; a name that
// leads to anything but a regular file, or to one larger than
// memory_file_size_limit, is refused without being opened.
bool load_memory_file(memory_file& file, device_emulator& device, std::string& error);

// Makes sure that new files can be made beside the memory file, so that the
// banks can be written back when the program ends.
bool check_memory_file_writable(const memory_file& file, std::string& error);

// Why the memory file cannot hold a bank with these lines at index, among
// the device's other banks, so that a file written with it would be refused
// when loaded; empty when it can. A plixa_sim device refuses such bank writes.
std::string memory_file_refusal(const device_emulator& device, int index, const emulated_bank& bank);

// Writes the device's banks to the memory file when they differ from what
// was loaded, or when the file did not exist. Returns false with a message
// when it cannot be written, or when its name now leads to anything but a
// regular file; the file is then as it was.
bool save_memory_file(const memory_file& file, const device_emulator& device, std::string& error);
