// Why a bank record is cut short or breaks the layout a download writes, in
// words that name the rule and count the bytes: what a message about the
// record says after its line.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "bank_file/record_check.h"

// The rule the record that starts at position in the loaded bytes breaks,
// the first in the order of its bytes, or "" for a well-formed record. The
// record is taken as check_bank_record takes it. Never looks at a byte
// outside loaded.
std::string record_fault_reason(std::span<const unsigned char> loaded, std::size_t position);

// What the upload and plixa_banks call a record that is cut short or
// malformed.
const char* record_form_words(record_form form);

// Why a file is larger than an upload takes.
std::string file_too_large_reason();

// Why an empty file is not sent.
std::string empty_file_reason();
