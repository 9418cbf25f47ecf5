// The partial file that a download captures into: plixa_memorybank.partial,
// beside the memory bank file that it replaces once complete.
#pragma once

#include <cstdio>
#include <string>

#include "bank_file/memory_bank_file.h"

enum class partial_open_result { partial_opened, partial_unusable, partial_busy };

// Opens the partial file for a new capture and empties it, holding an
// exclusive lock on it until the stream is closed. The name is used only
// when it is a regular file with no other name, never through a symbolic
// link, and its access rights are never wider than the read and write bits
// of the memory bank file, and never hold an execute, set-id or sticky bit: a
// new partial file is made with them, an older one narrowed to them before
// it is emptied. partial_busy when another download holds the lock,
// partial_unusable, with error set, when the name cannot be used this way; in
// both cases no file is emptied and stream is left null.
partial_open_result open_partial_file(std::FILE*& stream, std::string& error);

// Whether the partial file's name still leads to the file open on stream,
// the one this download holds locked: false once another program has put
// another file, or nothing, in its place.
bool partial_file_still_named(std::FILE* stream);

// Prints "\nERROR: <what_failed>: plixa_memorybank.partial \n", and the error
// on a line of its own after it, where there is one.
void report_partial_file_failure(const char* what_failed, const std::string& error = "");
