// The memory bank file: its name, the loading of it into memory and the
// bank record that the walk over it (bank_file/record_walk.h) takes apart. A
// record is its three-byte number, a separator, setting line 1 (always
// first_line_length bytes), a separator, setting line 2 (up to a blank),
// setting line 3 (up to an LF) and that LF.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

#include "protocol/device_protocol.h"

// The file both transfers use, in the working directory.
inline constexpr const char* memory_bank_file_name = "plixa_memorybank";

// The download's working file beside it, locked by the download from its
// start to its end and renamed over the memory bank file once complete: no
// other program may replace it.
inline constexpr const char* partial_file_name = "plixa_memorybank.partial";

// The largest memory bank file that is loaded for an upload.
inline constexpr std::size_t upload_image_size = 8192;

// The parts of a record that are taken by count, from its first byte: the
// number, a separator, setting line 1 (always first_line_length bytes,
// src/protocol) and a separator; setting line 2 starts counted_record_length
// bytes in.
inline constexpr std::size_t record_number_length = 3;
inline constexpr std::size_t first_line_offset = record_number_length + 1;
inline constexpr std::size_t counted_record_length = first_line_offset + first_line_length + 1;

// The blank between the fields of a record, and the LF that ends it.
inline constexpr unsigned char record_separator = ' ';
inline constexpr unsigned char record_end = '\n';

// Opens a memory bank file for reading without ever waiting on it: the name
// is opened without blocking and without becoming a controlling terminal,
// and anything but a regular file (a FIFO, a device, a directory) is
// refused before a byte of it is read. Returns nullptr with why set (the
// system's reason, or "not a regular file") when it cannot be used.
std::FILE* open_memory_bank_file(const char* path, std::string& error);

// A byte of the file as the upload sends it: '@' goes out as '*', every
// other byte as it stands.
unsigned char byte_as_sent(unsigned char byte);

enum class load_result { file_loaded, file_too_large, file_unreadable };

// Reads the stream to its end, one byte per read, into image, storing each
// '@' as '*', and sets length to the number of bytes stored. Returns
// file_too_large, without storing beyond the image, when the stream holds
// more than upload_image_size bytes, and file_unreadable when a read fails.
load_result load_memory_bank_file(std::FILE* stream, std::span<unsigned char, upload_image_size> image,
                                  std::size_t& length);

// The same load with every byte kept as it stands in the file, '@' included,
// for tools that show the file or compare it with what a device holds.
load_result load_memory_bank_bytes(std::FILE* stream, std::span<unsigned char, upload_image_size> image,
                                   std::size_t& length);

// One bank record as taken from the loaded bytes; the lines point into them.
// The walk over a record (bank_file/record_walk.h) takes it apart.
struct bank_record {
    unsigned char number[record_number_length];
    std::span<const unsigned char> lines[3];
};

// Why a named memory bank file was not loaded whole, or none.
enum class load_failure { none, cannot_open, too_large, unreadable, empty };

// The words plixa_load and plixa_banks give each load_failure: "can't open
// file", "file too large", "can't read file", "empty file".
const char* load_failure_words(load_failure failure);

struct file_load {
    load_failure failure = load_failure::none;
    std::string error;  // cannot_open: the error, as open_memory_bank_file gives it
    int read_error = 0; // unreadable: the errno of the failed read
};

// The bytes as the upload sends them ('@' as '*') or as the file holds them.
enum class byte_form { as_sent, as_stored };

// Opens the named file with open_memory_bank_file, loads it into image in
// the given form, bounded by upload_image_size, and closes it again.
file_load load_named_bank_file(const char* path, std::span<unsigned char, upload_image_size> image,
                               std::size_t& length, byte_form form);

// The download's and the upload's message for a file that fails them:
// "\nERROR: <what>: plixa_memorybank \n" on standard output, and the
// reason on a line of its own after it, where there is one.
void report_bank_file_failure(const char* what_failed, const std::string& error = "");
