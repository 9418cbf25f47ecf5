// A memory bank file read whole and taken apart into its bank records, by
// the rules the upload follows, with every byte kept as the file holds it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "bank_file/memory_bank_file.h"

struct loaded_file {
    std::string name; // as the user gave it, for messages
    unsigned char bytes[upload_image_size];
    std::size_t length = 0;
    std::vector<bank_record> records; // in file order, pointing into bytes
};

// Why a file could not be taken apart, in the words plixa_load uses; line
// is the file's line where there is one, else 0; reason says which rule
// the file breaks there, where there is more to say.
struct file_fault {
    std::string what_failed;
    std::size_t line = 0;
    std::string error = {};
};

// Reads the named file whole, every byte as it stands. False with the fault
// when it cannot be opened or read, or is larger than an upload takes.
bool load_file(const std::string& name, loaded_file& file, file_fault& fault);

// Reads the named file and takes all its records apart. False with the
// fault when the file cannot be opened or read, is larger than an upload
// takes, or holds a record the upload would stop at.
bool read_file_records(const std::string& name, loaded_file& file, file_fault& fault);

// Takes apart the loaded bytes into records, as the upload walks them, and
// gives the line each record starts on. False with the fault at the first
// record the upload would stop at; records then holds those before it.
bool take_all_records(std::span<const unsigned char> loaded, std::vector<bank_record>& records,
                      std::vector<std::size_t>& lines, file_fault& fault);

// Keeps only the records that name one of the banks given (ascending), in
// their order, with the line each starts on where lines is given; leaves
// them all when no banks are given.
void keep_chosen_records(std::span<const int> banks, std::vector<bank_record>& records,
                         std::vector<std::size_t>* lines = nullptr);

// The fault of a file that was not loaded whole, in the words plixa_load
// uses, with the reason plixa_banks gives after them.
file_fault fault_of_load(const file_load& load);

// "<what>[ on line N][: <reason>]".
std::string file_fault_words(const file_fault& fault);

// Prints "plixa_banks: <name>: <what>[ on line N][: <reason>]" on standard
// error.
void report_file_fault(const std::string& name, const file_fault& fault);
